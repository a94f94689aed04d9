#!/usr/bin/python3
"""Putting the sketch on a board from Windows, under Wine, through a mapped COM port.

The board is stripmixer-simavr with a bootloader (Optiboot at 115200, the old bootloader at
57600) on a pseudo-terminal that Wine's COM3 leads to. Each upload must leave the flash holding
the sketch's image beside the bootloader, and the board must then answer "AC" to "90/".

  --avrdude DIR   avrdude.exe and its avrdude.conf as scripts/build-avrdude-windows made them,
                  copied into the prefix and run as the program runs it (no -C: the
                  configuration is found beside it)
  --setup EXE     the installer, run silently; then the installed `stripmixer.exe
                  --upload-sketch COM3` at both rates, and with the board unplugged half-way;
                  with --map-tool also the window's offer: Connect finds no sketch, "Upload
                  StripMixer_Effects_01" puts it on and the window ends "Ready"; and Cancel

Usage: upload_e2e.py (--avrdude DIR | --setup EXE [--map-tool build/tests/window_map])
           --simavr build/sim/avr/stripmixer-simavr
           --sketch-hex H --optiboot H --old-bootloader H [--prefix DIR]
Every wait is bounded and on a condition. Exits 77 (skipped) when Wine is missing, unless CI is
set.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIP = 77
COM = 3
FLASH_SIZE = 32768
INSTALL_DIR = r"C:\Program Files\StripMixer"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure("gave up waiting for " + what)
        time.sleep(step)


def read_hex(path):
    """{address: byte} of an Intel HEX file."""
    memory, base = {}, 0
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line.startswith(":"):
                continue
            data = bytes.fromhex(line[1:])
            count, address, kind = data[0], (data[1] << 8) | data[2], data[3]
            body = data[4:4 + count]
            if kind == 0:
                for i, value in enumerate(body):
                    memory[base + address + i] = value
            elif kind == 2:
                base = ((body[0] << 8) | body[1]) << 4
            elif kind == 4:
                base = ((body[0] << 8) | body[1]) << 16
    return memory


def expected_flash(sketch_hex, bootloader_hex):
    flash = bytearray(b"\xff" * FLASH_SIZE)
    for image in (read_hex(sketch_hex), read_hex(bootloader_hex)):
        for address, value in image.items():
            flash[address] = value
    return bytes(flash)


class Nano:
    """The simulated Nano as Com 3 of the prefix; its flash kept in a file across restarts."""

    def __init__(self, program, work, name, bootloader, wine):
        self.program, self.bootloader, self.wine = program, bootloader, wine
        self.com_dir = os.path.join(work, name)
        os.makedirs(self.com_dir, exist_ok=True)
        self.flash_path = os.path.join(self.com_dir, "flash.bin")
        self.log = os.path.join(self.com_dir, "simavr.log")
        self.process = None

    def plug(self):
        link = os.path.join(self.com_dir, "com%d" % COM)
        with open(self.log, "a") as log:
            self.process = subprocess.Popen(
                [self.program, "--com-dir", self.com_dir, "--com", str(COM), "--bootloader",
                 self.bootloader, "--flash", self.flash_path, "--log", self.log],
                stdout=log, stderr=subprocess.STDOUT)
        wait_for("the Nano's com%d" % COM,
                 lambda: os.path.exists(link) or self.process.poll() is not None, 20)
        check(self.process.poll() is None, "stripmixer-simavr ended at start: see " + self.log)
        self.tty = os.path.realpath(link)
        if self.wine:
            self.wine.link_port(COM, self.tty)

    def unplug(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def traffic(self):
        """How much the board's log holds: it grows with every byte on the line."""
        return os.path.getsize(self.log) if os.path.exists(self.log) else 0

    def flash(self):
        if not os.path.exists(self.flash_path):
            return b""
        with open(self.flash_path, "rb") as f:
            return f.read()

    def answers_ac(self):
        """Opens the port (the board restarts, its bootloader hands over to the sketch) and asks
        who it is until it says, within a bound."""
        import termios
        fd = os.open(self.tty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            attrs = termios.tcgetattr(fd)
            attrs[0] = 0
            attrs[1] = 0
            attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
            attrs[3] = 0
            attrs[4] = attrs[5] = termios.B115200
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
            heard = b""
            # As the window does: the bootloader has the line for its first second, and bytes
            # meant for the sketch only confuse it.
            time.sleep(2)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and b"AC\r\n" not in heard:
                os.write(fd, b"90/")
                end = time.monotonic() + 0.5
                while time.monotonic() < end:
                    try:
                        heard += os.read(fd, 64)
                    except BlockingIOError:
                        time.sleep(0.02)
            return b"AC\r\n" in heard
        finally:
            os.close(fd)


class Wine:
    def __init__(self, prefix):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", LANG="C.UTF-8")
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)

    def prepare(self):
        if not os.path.isdir(os.path.join(self.prefix, "dosdevices")):
            started = time.monotonic()
            subprocess.run(["wineboot", "--init"], env=self.env, check=True, timeout=600,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print("fresh Wine prefix in %.1f s" % (time.monotonic() - started))
        self.settle()

    def settle(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=300, stdin=subprocess.DEVNULL)

    def kill(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60, stdin=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def run(self, args, seconds):
        """(exit code, output) of a Windows program, within a bound."""
        process = subprocess.run(["wine"] + args, env=self.env, timeout=seconds, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return process.returncode, process.stdout.decode("latin-1")

    def unix_path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        check(drive.upper() == "C", "only drive C is known here")
        return os.path.join(self.prefix, "drive_c", *[part for part in rest.split("\\") if part])

    def link_port(self, number, tty):
        link = os.path.join(self.prefix, "dosdevices", "com%d" % number)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(tty, link)


def windows_name(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def upload_cases(args):
    return [("Optiboot", args.optiboot, 115200), ("the old bootloader", args.old_bootloader, 57600)]


def avrdude_uploads(args, wine, work):
    folder = r"C:\avrdude-test"
    unix = wine.unix_path(folder)
    os.makedirs(unix, exist_ok=True)
    for name in ("avrdude.exe", "avrdude.conf"):
        shutil.copy(os.path.join(args.avrdude, name), unix)
    for label, bootloader, rate in upload_cases(args):
        nano = Nano(args.simavr, work, "avrdude-%d" % rate, bootloader, wine)
        nano.plug()
        try:
            began = time.monotonic()
            code, output = wine.run([folder + r"\avrdude.exe", "-c", "arduino", "-p", "atmega328p",
                                     "-P", "COM%d" % COM, "-b", str(rate), "-D",
                                     "-U", "flash:w:%s:i" % windows_name(args.sketch_hex)], 180)
            check(code == 0, "avrdude.exe to %s at %d baud ended with %d:\n%s" % (label, rate, code, output))
            check("verified" in output, "avrdude.exe did not verify:\n" + output)
            seconds = time.monotonic() - began
        finally:
            nano.unplug()
        check(nano.flash() == expected_flash(args.sketch_hex, bootloader),
              "the flash after avrdude.exe (%s) is not the sketch beside the bootloader" % label)
        nano.plug()
        try:
            check(nano.answers_ac(), "the board did not answer AC after the upload (%s)" % label)
        finally:
            nano.unplug()
        print("avrdude.exe: the sketch on %s at %d baud through COM%d in %.1f s; the board answers AC"
              % (label, rate, COM, seconds))


def program_uploads(args, wine, work):
    code, output = wine.run([os.path.abspath(args.setup), "/S"], 300)
    check(code == 0, "the installer ended with %d" % code)
    wine.settle()
    program = INSTALL_DIR + r"\stripmixer.exe"
    for name in ("avrdude.exe", "avrdude.conf", r"avrdude-source\COPYING"):
        check(os.path.isfile(wine.unix_path(INSTALL_DIR + "\\" + name)), "the installer left out " + name)
    for label, bootloader, rate in upload_cases(args):
        nano = Nano(args.simavr, work, "program-%d" % rate, bootloader, wine)
        nano.plug()
        try:
            began = time.monotonic()
            code, output = wine.run([program, "--upload-sketch", "COM%d" % COM], 240)
            seconds = time.monotonic() - began
            check(code == 0, "stripmixer.exe --upload-sketch COM%d (%s) ended with %d:\n%s"
                  % (COM, label, code, output))
        finally:
            nano.unplug()
        check(nano.flash() == expected_flash(args.sketch_hex, bootloader),
              "the flash after stripmixer.exe --upload-sketch (%s) is not the sketch beside the bootloader"
              % label)
        nano.plug()
        try:
            check(nano.answers_ac(), "the board did not answer AC after the upload (%s)" % label)
        finally:
            nano.unplug()
        print("stripmixer.exe --upload-sketch COM%d: %s at %d baud in %.1f s; the board answers AC"
              % (COM, label, rate, seconds))

    # Unplugged half-way: the command must end, and not as a success.
    nano = Nano(args.simavr, work, "program-unplugged", args.optiboot, wine)
    nano.plug()
    process = subprocess.Popen(["wine", program, "--upload-sketch", "COM%d" % COM], env=wine.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        # The pages are on their way once the board's line has carried a few kilobytes.
        wait_for("the pages to flow", lambda: process.poll() is not None or nano.traffic() > 4000, 90)
        nano.unplug()
        output, _ = process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    text = output.decode("latin-1")
    check(process.returncode not in (0, None), "an unplugged board's upload ended as a success:\n" + text)
    print("stripmixer.exe --upload-sketch COM%d, the board unplugged half-way: exit %d, %s"
          % (COM, process.returncode, text.strip().splitlines()[-1] if text.strip() else "no output"))


def offer_uploads(args, wine, work, start_app=None):
    """The window's offer, driven as a user would under Xvfb. `start_app(display, nano)` starts
    the window (by default the installed one under Wine)."""
    import window_e2e as ui
    layout = json.loads(subprocess.run([args.map_tool], check=True, capture_output=True,
                                       text=True).stdout)
    if start_app is None:
        def start_app(display, nano):
            return ui.WindowsApp(display, wine, INSTALL_DIR + r"\stripmixer.exe")
    xvfb = ui.Xvfb(1280, 1024)
    screen = ui.Screen(xvfb.display)
    try:
        for case in ("upload", "cancel"):
            nano = Nano(args.simavr, work, "offer-" + case, args.optiboot, wine)
            nano.plug()
            app = start_app(xvfb.display, nano)
            try:
                app.find_window(90)
                d = ui.Driver(app, screen, layout, None)
                d.click("CMD_Verbind")
                wait_for("the offer after no answer", lambda: ui.message_boxes(app), 30)
                # OK has the focus, as the design's box has it; the offer is the next button.
                ui.press(app, ui.message_boxes(app)[0], "Tab", "space")

                def dialogs():
                    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                           "^Upload StripMixer_Effects_01$"], env=app.env,
                                          capture_output=True, text=True).stdout.split()
                wait_for("the upload's progress", dialogs, 20)
                if case == "upload":
                    wait_for("the upload to end", lambda: not dialogs(), 180, 0.2)
                    wait_for("Ready after the upload", lambda: d.status() == ui.READY, 30)
                    print("the window's offer: the sketch uploaded to COM%d and the window Ready" % COM)
                else:
                    wait_for("the pages to flow", lambda: nano.traffic() > 4000, 90)
                    progress = dialogs()[0]
                    ui.press(app, progress, "Escape")
                    # The result comes in a box of the same title as the progress.
                    wait_for("the cancelled upload's message",
                             lambda: [box for box in dialogs() if box != progress], 20)
                    check(d.status() != ui.READY, "Ready after a cancelled upload")
                    ui.press(app, [box for box in dialogs() if box != progress][0], "Return")
                    print("the window's offer: Cancel ends the upload with its message")
            finally:
                app.stop()
                nano.unplug()
                if wine:
                    wine.kill()
            if case == "upload":
                check(nano.flash() == expected_flash(args.sketch_hex, args.optiboot),
                      "the flash after the window's upload is not the sketch beside the bootloader")
    except ui.Failure as failure:
        raise Failure("the window's offer: %s" % failure)
    finally:
        screen.close()
        xvfb.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--avrdude")
    parser.add_argument("--setup")
    parser.add_argument("--simavr", required=True)
    parser.add_argument("--sketch-hex", required=True)
    parser.add_argument("--optiboot", required=True)
    parser.add_argument("--old-bootloader", required=True)
    parser.add_argument("--map-tool", help="the window's map: also the window's offer (with --setup)")
    parser.add_argument("--prefix", help="the Wine prefix (kept); default a fresh one")
    args = parser.parse_args()
    if not (args.avrdude or args.setup):
        parser.error("--avrdude or --setup")
    if not shutil.which("wine"):
        if os.environ.get("CI"):
            print("wine is missing", file=sys.stderr)
            return 1
        print("wine is missing; skipped")
        return SKIP

    work = tempfile.mkdtemp(prefix="stripmixer-upload-e2e-")
    wine = Wine(args.prefix or os.path.join(work, "prefix"))
    status = 1
    try:
        wine.prepare()
        if args.avrdude:
            avrdude_uploads(args, wine, work)
        if args.setup:
            program_uploads(args, wine, work)
            if args.map_tool:
                offer_uploads(args, wine, work)
        status = 0
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
        status = 1
        print("FAILED: %s" % failure, file=sys.stderr)
    finally:
        link = os.path.join(wine.prefix, "dosdevices", "com%d" % COM)
        if os.path.lexists(link):
            os.remove(link)
        wine.kill()
        if status != 0:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
