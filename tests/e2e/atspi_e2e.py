#!/usr/bin/python3
"""StripMixer as a screen reader meets it and as a keyboard alone drives it.

The real program runs under its own Xvfb with the accessibility bus of a private D-Bus session,
against stripmixer-board. A separate client reads the window's tree over AT-SPI (names, roles,
values, states), listens to what the window announces, and drives it with X key presses only:
it connects, mixes red with the arrow keys, shows the colour, starts an effect, lights a pixel
and opens the log. The board's transcript says what reached it.

Usage: atspi_e2e.py --app build/src/app/stripmixer --board build/sim/stripmixer-board
Exits 77 (skipped) when a tool is missing, unless CI is set: there, missing tools fail.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
SESSION_MARK = "STRIPMIXER_ATSPI_SESSION"


def missing_tools():
    missing = [tool for tool in ("Xvfb", "xdotool", "dbus-run-session") if not shutil.which(tool)]
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("python3-pyatspi")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi2-core")
    return missing


def give_up(missing):
    message = "missing for the AT-SPI test: " + ", ".join(missing)
    if os.environ.get("CI"):
        print(message + " (scripts/deps.sh installs them)", file=sys.stderr)
        sys.exit(1)
    print(message + "; skipped")
    sys.exit(SKIP)


class Failure(Exception):
    pass


# The accessibility bus or its registry did not come up: nothing of the window was tried yet, so
# the whole session is set up again (a few times at most).
SETUP_FAILED = 75
SETUP_ATTEMPTS = 3


class SetupFailure(Exception):
    pass


STARTED = time.monotonic()
STEPS = []


def wait_for(what, condition, seconds, pump=None):
    """Waits (bounded) until condition() holds, letting AT-SPI events in meanwhile."""
    begun = time.monotonic()
    deadline = begun + seconds
    while True:
        if pump:
            pump()
        if condition():
            STEPS.append("%6.2f s  %-40s %.2f s" % (begun - STARTED, what, time.monotonic() - begun))
            return
        if time.monotonic() > deadline:
            STEPS.append("%6.2f s  %-40s gave up after %.2f s" % (begun - STARTED, what, seconds))
            raise Failure("gave up waiting for " + what)
        time.sleep(0.02)


def wait_until_said(what, read, expected, pump, seconds=5):
    """Waits (bounded) until read() gives expected; a failure names what it gave instead."""
    try:
        wait_for("%s to say %r" % (what, expected), lambda: read() == expected, seconds, pump)
    except Failure:
        raise Failure("%s says %r, not %r" % (what, read(), expected))


def registry_answers(pyatspi):
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.clearCache()
        return desktop.childCount >= 0
    except Exception:
        return False


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Screen:
    """What a screen reader keeps: the application's tree, the focus and what it heard."""

    def __init__(self, pyatspi):
        self.pyatspi = pyatspi
        self.app = None
        self.focused = None
        self.heard_status = []
        pyatspi.Registry.registerEventListener(self.on_focus, "object:state-changed:focused")
        pyatspi.Registry.registerEventListener(self.on_name, "object:property-change:accessible-name")
        from gi.repository import GLib
        self.context = GLib.MainContext.default()

    def pump(self):
        while self.context.iteration(False):
            pass

    def on_focus(self, event):
        if event.detail1 and self.mine(event.source):
            self.focused = event.source.name

    def on_name(self, event):
        try:
            if self.mine(event.source) and event.source.getRole() == self.pyatspi.ROLE_STATUS_BAR:
                self.heard_status.append(event.source.name)
        except Exception:
            pass  # an object that went away meanwhile

    def mine(self, source):
        try:
            return self.app is not None and source.getApplication() == self.app
        except Exception:
            return False

    def find_app(self, pid):
        desktop = self.pyatspi.Registry.getDesktop(0)
        # The list of applications as the registry has it now, not as first read.
        desktop.clearCache()
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    self.app = app
                    return True
            except Exception:
                continue
        return False

    def showing(self):
        """Every object of the window that is on the screen."""
        found = []

        def walk(node):
            for child in node:
                if child is None:
                    continue
                state = child.getState()
                if not state.contains(self.pyatspi.STATE_SHOWING):
                    continue
                found.append(child)
                walk(child)

        walk(self.app)
        return found

    def focused_now(self):
        """The focused control as the tree says it, whatever events came or not."""
        for node in self.showing():
            if node.getState().contains(self.pyatspi.STATE_FOCUSED):
                return node.name
        return None

    def named(self, name, role=None):
        for node in self.showing():
            if node.name == name and (role is None or node.getRole() == role):
                return node
        raise Failure("nothing on the screen is called %r" % name)


def run(args):
    import pyatspi

    work = tempfile.mkdtemp(prefix="stripmixer-atspi-")
    com_dir = os.path.join(work, "com")
    os.mkdir(com_dir)
    transcript = os.path.join(work, "transcript.txt")
    xvfb = Xvfb()
    board = app = None
    try:
        board = subprocess.Popen([args.board, "--com-dir", com_dir, "--com", "7", "--transcript",
                                  transcript, "--time-scale", "0.1"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        wait_for("the board's com7", lambda: os.path.exists(os.path.join(com_dir, "com7")), 10)

        # The window registers with the accessibility registry once, as it starts, and so do the
        # reader's listeners: the registry must answer first. A loaded machine may take seconds.
        try:
            wait_for("the accessibility registry", lambda: registry_answers(pyatspi), 30)
        except Failure as failure:
            raise SetupFailure(str(failure))
        screen = Screen(pyatspi)

        env = dict(os.environ, DISPLAY=xvfb.display, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", STRIPMIXER_COM_DIR=com_dir)
        app_log = open(os.path.join(work, "app.log"), "wb")
        app = subprocess.Popen([args.app], env=dict(env, QT_LOGGING_RULES="qt.accessibility.atspi*=true"),
                               stdout=app_log, stderr=subprocess.STDOUT)

        wait_for("StripMixer on the accessibility bus", lambda: screen.find_app(app.pid), 30, screen.pump)
        wait_for("the window's controls", lambda: len(screen.showing()) > 60, 30, screen.pump)

        check_names(screen, pyatspi)
        drive_by_keys(screen, pyatspi, env, app.pid, transcript)
        print("AT-SPI: names, values, announcements and keyboard all as a user needs them")
        return 0
    except SetupFailure as failure:
        print("setting up: %s" % failure, file=sys.stderr)
        return SETUP_FAILED
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        print("waits, from the start:\n  " + "\n  ".join(STEPS), file=sys.stderr)
        if os.path.exists(transcript):
            print("board transcript:\n" + open(transcript).read(), file=sys.stderr)
        if os.path.exists(os.path.join(work, "app.log")):
            lines = open(os.path.join(work, "app.log"), errors="replace").read().splitlines()
            print("StripMixer's output (first 60 lines):\n" + "\n".join(lines[:60]), file=sys.stderr)
        try:
            print("applications on the bus: %r" % [(a.name, a.get_process_id()) for a in
                                                   pyatspi.Registry.getDesktop(0) if a is not None],
                  file=sys.stderr)
        except Exception as error:
            print("applications on the bus: %s" % error, file=sys.stderr)
        return 1
    finally:
        for process in (app, board):
            if process and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_names(screen, pyatspi):
    """The tree as a screen reader walks it: every control named, once; bars with values."""
    control_roles = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
                     pyatspi.ROLE_SLIDER, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT,
                     pyatspi.ROLE_ENTRY, pyatspi.ROLE_STATUS_BAR, pyatspi.ROLE_IMAGE}
    names = {}
    for node in screen.showing():
        role = node.getRole()
        check(role != pyatspi.ROLE_INVALID, "an object without a role")
        if role not in control_roles:
            continue
        check(node.name.strip() != "", "a nameless %s" % node.getRoleName())
        check(node.name not in names, "two controls called %r" % node.name)
        names[node.name] = node

    expected = {
        "Connect": pyatspi.ROLE_PUSH_BUTTON,
        "Find Com Ports": pyatspi.ROLE_PUSH_BUTTON,
        "Selected colour": pyatspi.ROLE_IMAGE,
        "RGB LED controller": pyatspi.ROLE_PUSH_BUTTON,
        "Not connected": pyatspi.ROLE_STATUS_BAR,
        "Show color on led strip": pyatspi.ROLE_PUSH_BUTTON,
    }
    for k in range(1, 17):
        expected["Pixel %d" % k] = pyatspi.ROLE_PUSH_BUTTON
    for name, role in expected.items():
        check(name in names, "no control called %r" % name)
        check(names[name].getRole() == role,
              "%r is a %s" % (name, names[name].getRoleName()))
    check(names["Selected colour"].description == "Red 50, green 50, blue 50",
          "the swatch says %r" % names["Selected colour"].description)

    for bar, value in (("Red", 50), ("Green", 50), ("Blue", 50), ("Speed", 50),
                       ("Brightness", 150), ("Number of cycles", 1)):
        node = screen.named(bar, pyatspi.ROLE_SLIDER)
        shown = node.queryValue().currentValue
        check(shown == value, "the %s bar says %s, its label %s" % (bar, shown, value))


def drive_by_keys(screen, pyatspi, env, pid, transcript):
    def frames():
        if not os.path.exists(transcript):
            return []
        return [line.split(" -> ", 1)[1].strip() for line in open(transcript) if " -> " in line]

    def xdotool(*words):
        subprocess.run(["xdotool"] + list(words), env=env, check=True, stdout=subprocess.DEVNULL)

    def window_keyboard():
        # No window manager here: the keyboard is given to the window as one would.
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "StripMixer"],
                             env=env, capture_output=True, text=True).stdout.split()
        check(out, "no StripMixer window on the screen")
        xdotool("windowfocus", "--sync", out[0])

    def key(name):
        xdotool("key", "--clearmodifiers", name)

    def tab_to(name):
        for _ in range(80):
            if screen.focused == name:
                return
            before = screen.focused
            key("Tab")
            try:
                wait_for("the focus to move from %r" % before, lambda: screen.focused != before, 5, screen.pump)
            except Failure:
                pass  # one control only, or the event is late: Tab again
        raise Failure("Tab never reached %r (last %r)" % (name, screen.focused))

    window_keyboard()
    # The first Tab shows where the focus is.
    key("Tab")
    wait_for("a focused control", lambda: screen.focused is not None, 10, screen.pump)

    # Connect; the status is announced on the way to "Ready".
    tab_to("Connect")
    key("space")
    wait_for("Ready", lambda: "Ready" in screen.heard_status, 20, screen.pump)
    check("Busy" in screen.heard_status, "heard %r, no Busy" % screen.heard_status)
    wait_for("the brightness after Ready", lambda: frames()[-1:] == ["82/150/"], 10, screen.pump)
    # The button is now Disconnect, and it has the focus again once the window has the keyboard
    # back from the search window (a window manager's part, done here by hand).
    window_keyboard()
    try:
        wait_for("the focus back on the button", lambda: screen.focused_now() == "Disconnect", 10, screen.pump)
    except Failure:
        raise Failure("the focus is on %r, not back on Disconnect" % screen.focused_now())
    screen.focused = "Disconnect"

    # Red up a step and a page: 61. The reader hears the new value.
    tab_to("Red")
    key("Up")
    key("Prior")
    red = screen.named("Red", pyatspi.ROLE_SLIDER)
    wait_for("red at 61", lambda: red.queryValue().currentValue == 61, 5, screen.pump)
    # The reader keeps what it was last told: the swatch's new words come as an event of their
    # own, which may still be on its way when the bar's value is read.
    swatch = screen.named("Selected colour")
    wait_until_said("the swatch", lambda: swatch.description, "Red 61, green 50, blue 50", screen.pump)

    tab_to("Show color on led strip")
    key("Return")
    wait_for("20/61/ and 10/ on the board", lambda: frames()[-2:] == ["20/61/", "10/"], 10, screen.pump)

    tab_to("Bottom Top Red")
    key("space")
    wait_for("the effect on the board", lambda: frames()[-2:] == ["50/", "0/"], 10, screen.pump)
    wait_for("the effect's end", lambda: "<- RE" in open(transcript).read().split("-> 0/", 1)[-1], 30, screen.pump)

    tab_to("Pixel 1")
    key("space")
    wait_for("pixel 1 on the board", lambda: frames()[-1:] == ["11/0/"], 10, screen.pump)
    # The button lights once the board has answered, after the frame reached it.
    pixel = screen.named("Pixel 1")
    wait_until_said("Pixel 1", lambda: pixel.getState().contains(pyatspi.STATE_CHECKED), True, screen.pump)

    # The title opens the log panel, which the reader then finds.
    tab_to("RGB LED controller")
    key("Return")
    wait_for("the log panel", lambda: any(n.name == "Clear Text" for n in screen.showing()), 10, screen.pump)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--board", required=True)
    args = parser.parse_args()

    missing = missing_tools()
    if missing:
        give_up(missing)
    if not os.environ.get(SESSION_MARK):
        # A session bus of our own, from which the accessibility bus is started.
        # The accessibility bus puts its socket in the runtime folder, or without one in the cache
        # folder: a fixed path that another run beside this one (another build's tests) would take
        # over. Both folders are this run's own.
        private = tempfile.mkdtemp(prefix="stripmixer-atspi-run-")
        env = dict(os.environ, **{SESSION_MARK: "1"}, XDG_RUNTIME_DIR=private,
                   XDG_CACHE_HOME=os.path.join(private, "cache"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        try:
            for attempt in range(1, SETUP_ATTEMPTS + 1):
                code = subprocess.run(["dbus-run-session", "--", sys.executable] + sys.argv, env=env).returncode
                if code != SETUP_FAILED:
                    return code
                print("the accessibility bus did not come up (attempt %d of %d)" % (attempt, SETUP_ATTEMPTS))
            return 1
        finally:
            shutil.rmtree(private, ignore_errors=True)
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
