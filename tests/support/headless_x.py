"""What the Python checks of real windows share: how a missing tool ends a
check, and a virtual X display of a check's own."""

import os
import shutil
import subprocess
import sys
import time

SKIPPED = 77
DISPLAY_PATIENCE_SECONDS = 20
DISPLAY_ATTEMPTS = 3


def missing_tool(why):
    """Ends the check: in CI (CI=true) a missing condition fails, on a
    desktop it skips."""
    if os.environ.get("CI") == "true":
        print(f"FAILED: {why} (required in CI)")
        sys.exit(1)
    print(f"SKIPPED: {why}")
    sys.exit(SKIPPED)


def start_display(size="1280x1024"):
    """An Xvfb that chooses a free number itself (-displayfd), with only the
    abstract socket, which no other server ending can take with it (one may
    unlink a socket file of its number): (server, ":N")."""
    if not shutil.which("Xvfb"):
        missing_tool("Xvfb is not installed")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp", "-nolisten", "unix"],
        pass_fds=(write_end,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + DISPLAY_PATIENCE_SECONDS
    while not number.endswith(b"\n"):
        if time.monotonic() > deadline:
            server.kill()
            print("FAILED: Xvfb gave no display number in time")
            sys.exit(1)
        chunk = os.read(read_end, 16)
        if not chunk:
            print("FAILED: Xvfb ended before it gave a display number")
            sys.exit(1)
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def display_answers(display):
    """Whether a client can connect to `display` now."""
    if not shutil.which("xdotool"):
        missing_tool("xdotool is not installed")
    probe = subprocess.run(
        ["xdotool", "getdisplaygeometry"],
        env=dict(os.environ, DISPLAY=display),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        timeout=DISPLAY_PATIENCE_SECONDS,
    )
    return probe.returncode == 0


def stop_display(server):
    """Ends the server as it expects to be ended, so that it removes its
    lock file while the number is still its own."""
    server.terminate()
    try:
        server.wait(timeout=DISPLAY_PATIENCE_SECONDS)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def start_answering_display(size="1280x1024"):
    """A display that a client can reach; one that does not answer is
    replaced by a new one, a few times."""
    for _ in range(DISPLAY_ATTEMPTS):
        server, display = start_display(size)
        if display_answers(display):
            return server, display
        stop_display(server)
    print(f"FAILED: no display answered in {DISPLAY_ATTEMPTS} attempts")
    sys.exit(1)
