#!/usr/bin/python3
"""Orvane's windows under a real X11 window manager (openbox) on a virtual
display: a new window has the focus, so that a number typed without a click
lands in it, and a later print job brings NorvikUI's window forward from
behind another program's window (or, where the window manager keeps the
focus, marks it as wanting attention).

  openbox_session_check.py LUMIOUI NORVIKUI
Exit status: 0 when all holds, 1 when not, 77 (skipped) when a tool is
missing on a desktop; in CI (CI=true) a missing tool fails.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from headless_x import DISPLAY_ATTEMPTS, missing_tool, start_answering_display, stop_display  # noqa: E402

PATIENCE_SECONDS = 30
POLL_SECONDS = 0.2
DISPLAY_SIZE = "1280x800"


def x_servers():
    """Who holds which X display now, for a report: the lock files and
    their servers' command lines."""
    held = []
    for name in sorted(os.listdir("/tmp")):
        if name.startswith(".X") and name.endswith("-lock"):
            try:
                with open(os.path.join("/tmp", name)) as lock:
                    pid = lock.read().strip()
                with open(f"/proc/{pid}/cmdline", "rb") as command:
                    words = command.read().split(b"\0")
                held.append(f"{name}: {b' '.join(words).decode(errors='replace')}")
            except (OSError, ValueError):
                held.append(f"{name}: (gone)")
    return held


def x(display, *argv):
    """An X client's answer on the display ("" when it fails)."""
    answer = subprocess.run(
        list(argv), env=dict(os.environ, DISPLAY=display), capture_output=True, timeout=PATIENCE_SECONDS
    )
    return answer.stdout.decode(errors="replace").strip() if answer.returncode == 0 else ""


def windows_of(display, pid):
    return x(display, "xdotool", "search", "--onlyvisible", "--pid", str(pid)).split()


def focused_pid(display):
    window = x(display, "xdotool", "getwindowfocus")
    return x(display, "xdotool", "getwindowpid", window) if window else ""


def wants_attention(display, window):
    return "_NET_WM_STATE_DEMANDS_ATTENTION" in x(display, "xprop", "-id", window, "_NET_WM_STATE")


def wait_for(holds, seconds=PATIENCE_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if holds():
            return True
        time.sleep(POLL_SECONDS)
    return bool(holds())


def end(process):
    if process is None:
        return
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    lumioui, norvikui = sys.argv[1:]
    for tool in ("Xvfb", "openbox", "xdotool", "xprop"):
        if not shutil.which(tool):
            missing_tool(f"{tool} is not installed")

    server, display = start_answering_display(DISPLAY_SIZE)

    folder = tempfile.mkdtemp(prefix="orvane-openbox-")
    home = os.path.join(folder, "home")
    os.mkdir(home, 0o700)
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    environment = dict(
        os.environ,
        DISPLAY=display,
        QT_QPA_PLATFORM="xcb",
        HOME=home,
        XDG_RUNTIME_DIR=runtime,
        XDG_CONFIG_HOME=os.path.join(home, "config"),
        NORVIK_HOME=os.path.join(home, "norvik") + "/",
    )
    environment.pop("WAYLAND_DISPLAY", None)
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    jobs = []
    for name in ("first \"memo\" 100% \u00e4.ps", "later 'memo'.ps"):
        jobs.append(os.path.join(folder, name))
        with open(jobs[-1], "w") as document:
            document.write("%!PS\nshowpage\n")

    log = open(os.path.join(folder, "programs.log"), "w")

    def start(argv):
        return subprocess.Popen(argv, env=environment, stdout=log, stderr=log, start_new_session=True)

    manager = start(["openbox", "--sm-disable"])
    started = []
    failures = []
    try:
        # The window manager is there once it names its window on the root.
        # A display that goes away meanwhile (another test's server ending
        # on its number) is replaced, and said.
        for attempt in range(1, DISPLAY_ATTEMPTS + 1):
            if wait_for(lambda: "window id" in x(display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK")):
                break
            report = (f"openbox did not start on {display} within {PATIENCE_SECONDS} s "
                      f"(openbox {'ended' if manager.poll() is not None else 'runs'}, the display "
                      f"{'answers' if x(display, 'xdotool', 'getdisplaygeometry') else 'is gone'}); "
                      f"X servers: {x_servers()}")
            if attempt == DISPLAY_ATTEMPTS:
                print(f"FAILED: {report}")
                return 1
            print(report)
            end(manager)
            stop_display(server)
            server, display = start_answering_display(DISPLAY_SIZE)
            environment["DISPLAY"] = display
            manager = start(["openbox", "--sm-disable"])
        norvik = start([norvikui, "-fromspooler", "-pages", "1", jobs[0], "First"])
        started.append(norvik)
        if not wait_for(lambda: focused_pid(display) == str(norvik.pid)):
            failures.append("NorvikUI's new window did not get the focus")
        other = start([lumioui])
        started.append(other)
        if not wait_for(lambda: focused_pid(display) == str(other.pid)):
            failures.append("LumioUI's new window did not get the focus")
        later = start([norvikui, "-fromspooler", "-pages", "1", jobs[1], "Later"])
        try:
            status = later.wait(timeout=PATIENCE_SECONDS)
        except subprocess.TimeoutExpired:
            status = None
            end(later)
        if status != 0:
            failures.append(f"the later start ended with {status}, not 0 (its job handed over)")
        else:
            windows = windows_of(display, norvik.pid)

            def forward():
                return focused_pid(display) == str(norvik.pid) or any(
                    wants_attention(display, window) for window in windows
                )

            if not wait_for(forward):
                failures.append("NorvikUI's window was neither focused nor marked as wanting attention")
        for failure in failures:
            print(f"FAILED: {failure}")
        if failures:
            log.flush()
            with open(log.name) as said:
                print(f"what the programs said:\n{said.read()[-3000:]}")
            return 1
        print("new windows have the focus; a later job brings NorvikUI forward")
        return 0
    finally:
        for process in started:
            end(process)
        end(manager)
        stop_display(server)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
