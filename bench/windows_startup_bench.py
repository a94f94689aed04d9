#!/usr/bin/python3
"""Start-up of the installed StripMixer for Windows under Wine, against a bare window of the same
cross-built Qt (bench/windows/bare_window.cpp, copied beside the installed program so that it
loads the very same DLLs): wall time from starting the process to its window showing, and the
CPU time and peak resident memory of the program's process by then. The kinds take turns, each
run a fresh process in a warm prefix, so that whatever else the machine does falls on both
alike. Figures only, never pass or fail. Wine's server does part of the work of both; its CPU is
not counted.

    bench/windows_startup_bench.py --setup build-win64/StripMixer-<version>-setup.exe \\
        --bare build-win64/bare_window.exe [--runs 7]

(cmake --build build-win64 --target bare_window makes the bare window.) Needs Wine, Xvfb and
xdotool; the prefix is a fresh one of its own.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows"))
from xscreen import Xvfb  # noqa: E402

INSTALL_DIR = r"C:\Program Files\StripMixer"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def start_once(env, program, args, title):
    """(seconds to the window, CPU seconds, peak KiB) of one start."""
    began = time.monotonic()
    process = subprocess.Popen(["wine", program] + args, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = began + 120
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                shown = time.monotonic() - began
                return shown, cpu_seconds(process.pid), peak_kib(process.pid), found[0]
            time.sleep(0.01)
        raise SystemExit("%s showed no window within two minutes" % program)
    finally:
        process.terminate()
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="stripmixer-windows-startup-")
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", LANG="C.UTF-8")
    env.pop("WAYLAND_DISPLAY", None)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xvfb = None
    try:
        subprocess.run(["wineboot", "--init"], env=env, check=True, timeout=600, **quiet)
        subprocess.run(["wine", os.path.abspath(args.setup), "/S"], env=env, check=True, timeout=300, **quiet)
        subprocess.run(["wineserver", "-w"], env=env, timeout=300, **quiet)
        folder = os.path.join(prefix, "drive_c", "Program Files", "StripMixer")
        shutil.copy(args.bare, os.path.join(folder, "bare_window.exe"))

        xvfb = Xvfb(1280, 1024)
        env["DISPLAY"] = xvfb.display
        subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=60, **quiet)

        program = INSTALL_DIR + r"\stripmixer.exe"
        bare = INSTALL_DIR + r"\bare_window.exe"
        # A first start of each warms the prefix and tells the window's size.
        start_once(env, bare, ["640", "480"], "^Bare window$")
        _, _, _, window = start_once(env, program, [], "^StripMixer [0-9]")
        runs = {"stripmixer": [], "bare": []}
        size = None
        for _ in range(args.runs):
            shown, cpu, peak, window = start_once(env, program, [], "^StripMixer [0-9]")
            runs["stripmixer"].append((shown, cpu, peak))
            if size is None:
                geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                                          capture_output=True, text=True).stdout
                values = dict(line.split("=", 1) for line in geometry.split())
                size = [values["WIDTH"], values["HEIGHT"]]
            shown, cpu, peak, _ = start_once(env, bare, size or ["640", "480"], "^Bare window$")
            runs["bare"].append((shown, cpu, peak))

        medians = {kind: [statistics.median(value[i] for value in values) for i in range(3)]
                   for kind, values in runs.items()}
        print("Start-up under Wine, median of %d runs each (window %s x %s):" % (args.runs, *size))
        for kind in ("stripmixer", "bare"):
            shown, cpu, peak = medians[kind]
            print("  %-10s  window after %6.0f ms   CPU %6.0f ms   peak memory %7.1f MB"
                  % (kind, shown * 1000, cpu * 1000, peak / 1024))
        s, b = medians["stripmixer"], medians["bare"]
        print("  StripMixer / bare: time %.2f x, CPU %.2f x, peak memory %.2f x"
              % (s[0] / b[0], s[1] / b[1] if b[1] else float("nan"), s[2] / b[2]))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=60, **quiet)
        if xvfb:
            xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
