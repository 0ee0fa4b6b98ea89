#!/usr/bin/python3
"""Orvane's windows in a real sway session (a tiling Wayland compositor),
headless, as an unprivileged user: on native Wayland and through XWayland,
LumioUI's and NorvikUI's windows float at their own fixed size instead of
being tiled and stretched, and carry the names of their launchers (the
Wayland app id, the X11 window class) so that the desktop shows them with
their own name and icon; and a later print job brings NorvikUI's window
forward from behind another program's window (sway marks it urgent, as it
does every window that asks to be activated).

  sway_session_check.py LUMIOUI NORVIKUI
Exit status: 0 when all holds, 1 when not, 77 (skipped) when a tool or root
is missing on a desktop; in CI (CI=true) a missing condition fails.
"""

import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from headless_x import missing_tool  # noqa: E402

SESSION_USER = "nobody"
SESSION_PATIENCE_SECONDS = 20
WINDOW_PATIENCE_SECONDS = 30
POLL_SECONDS = 0.2
OUTPUT = "1280x800"

# The windows as the session must show them: how the program is started,
# its platform, and the window's names and fixed size in pixels.
LUMIOUI_SIZE = (565, 532)
NORVIKUI_SIZE = (858, 438)


class Session:
    """A headless sway of the session user's, with XWayland, on a private
    session bus, in a folder of the check's own."""

    def __init__(self, folder):
        self.folder = folder
        self.user = pwd.getpwnam(SESSION_USER)
        self.home = os.path.join(folder, "home")
        self.runtime = os.path.join(folder, "runtime")
        for path in (self.home, self.runtime):
            os.mkdir(path, 0o700)
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
        config = os.path.join(folder, "sway.config")
        with open(config, "w") as text:
            text.write(f"xwayland enable\noutput HEADLESS-1 resolution {OUTPUT}\n")
        os.chmod(config, 0o644)
        self.log = open(os.path.join(folder, "sway.log"), "w")
        self.process = subprocess.Popen(
            self.as_user(["dbus-run-session", "--", "sway", "-c", config]),
            env=self.environment(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1"),
            stdout=self.log,
            stderr=subprocess.STDOUT,
            start_new_session=True,
        )
        self.socket = None
        deadline = time.monotonic() + SESSION_PATIENCE_SECONDS
        while time.monotonic() < deadline and self.process.poll() is None:
            sockets = [name for name in os.listdir(self.runtime) if name.startswith("sway-ipc.")]
            if sockets and os.path.exists(os.path.join(self.runtime, "wayland-1")):
                self.socket = os.path.join(self.runtime, sockets[0])
                break
            time.sleep(POLL_SECONDS)
        self.x_display = None

    def as_user(self, argv):
        return ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}", "--clear-groups"] + argv

    def environment(self, **more):
        base = {
            "HOME": self.home,
            "PATH": "/usr/bin:/bin",
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
        }
        base.update(more)
        return base

    def swaymsg(self, *arguments):
        answer = subprocess.run(
            self.as_user(["swaymsg", "-s", self.socket, "-r"] + list(arguments)),
            env=self.environment(),
            capture_output=True,
            timeout=SESSION_PATIENCE_SECONDS,
        )
        return json.loads(answer.stdout) if answer.returncode == 0 else None

    def xwayland_display(self):
        """The X display of sway's XWayland, which sway names in the
        environment of the programs it starts."""
        if self.x_display is None:
            marker = os.path.join(self.runtime, "display")
            self.swaymsg("exec", f"echo $DISPLAY > {marker}")
            deadline = time.monotonic() + SESSION_PATIENCE_SECONDS
            while time.monotonic() < deadline and not (os.path.exists(marker) and os.path.getsize(marker)):
                time.sleep(POLL_SECONDS)
            with open(marker) as text:
                self.x_display = text.read().strip()
        return self.x_display

    def start(self, argv, **environment):
        return subprocess.Popen(
            self.as_user(argv),
            env=self.environment(**environment),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )

    def windows(self):
        tree = self.swaymsg("-t", "get_tree")
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        if tree:
            walk(tree)
        return found

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=SESSION_PATIENCE_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.log.close()


def window_of(session, pid):
    """The session's window of the process, once it has one."""
    deadline = time.monotonic() + WINDOW_PATIENCE_SECONDS
    while time.monotonic() < deadline:
        for window in session.windows():
            if window.get("pid") == pid:
                return window
        time.sleep(POLL_SECONDS)
    return None


def end(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def check_window(session, what, argv, environment, expected_name, size):
    """Starts the program, finds its window, and says what is wrong with it."""
    process = session.start(argv, **environment)
    try:
        window = window_of(session, process.pid)
        if window is None:
            ended = process.poll()
            said = process.stderr.read().decode(errors="replace") if ended is not None else ""
            return [f"{what}: no window within {WINDOW_PATIENCE_SECONDS} s (ended: {ended}) {said}"]
        failures = []
        name = window.get("app_id") or (window.get("window_properties") or {}).get("class")
        if name != expected_name:
            failures.append(f"{what}: the window is named {name!r}, not {expected_name!r}")
        if window.get("type") != "floating_con":
            failures.append(f"{what}: the window is tiled ({window.get('type')}), not floating")
        rect = window.get("rect", {})
        if (rect.get("width"), rect.get("height")) != size:
            failures.append(f"{what}: the window is {rect.get('width')}x{rect.get('height')}, not {size[0]}x{size[1]}")
        return failures
    finally:
        end(process)


def brought_forward(session, pid):
    window = next((w for w in session.windows() if w.get("pid") == pid), None)
    return window is not None and (window.get("urgent") or window.get("focused"))


def check_later_job(session, what, norvikui, lumioui, environment, jobs):
    """NorvikUI with a job, another window over it that has the focus, then
    a later job: NorvikUI's window asks to come forward."""
    first = session.start([norvikui, "-fromspooler", "-pages", "1", jobs[0], "First"], **environment)
    other = None
    try:
        if window_of(session, first.pid) is None:
            return [f"{what}: NorvikUI's window did not appear"]
        other = session.start([lumioui], **environment)
        deadline = time.monotonic() + WINDOW_PATIENCE_SECONDS
        while time.monotonic() < deadline and not (window_of(session, other.pid) or {}).get("focused"):
            time.sleep(POLL_SECONDS)
        if brought_forward(session, first.pid):
            return [f"{what}: NorvikUI's window still has the focus or is urgent with another over it"]
        later = session.start([norvikui, "-fromspooler", "-pages", "1", jobs[1], "Second"], **environment)
        try:
            status = later.wait(timeout=WINDOW_PATIENCE_SECONDS)
        except subprocess.TimeoutExpired:
            end(later)
            return [f"{what}: the later start did not hand its job over within {WINDOW_PATIENCE_SECONDS} s"]
        if status != 0:
            return [f"{what}: the later start ended with {status}"]
        deadline = time.monotonic() + WINDOW_PATIENCE_SECONDS
        while time.monotonic() < deadline and not brought_forward(session, first.pid):
            time.sleep(POLL_SECONDS)
        if not brought_forward(session, first.pid):
            return [f"{what}: NorvikUI's window was neither focused nor marked urgent for the later job"]
        return []
    finally:
        end(first)
        if other is not None:
            end(other)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    lumioui, norvikui = sys.argv[1:]
    if os.geteuid() != 0:
        missing_tool("the session runs as another user: root is needed")
    for tool in ("sway", "swaymsg", "Xwayland", "dbus-run-session", "setpriv"):
        if not shutil.which(tool):
            missing_tool(f"{tool} is not installed")

    folder = tempfile.mkdtemp(prefix="orvane-sway-")
    os.chmod(folder, 0o755)
    session = Session(folder)
    try:
        if session.socket is None:
            with open(os.path.join(folder, "sway.log")) as log:
                print(f"FAILED: sway did not start within {SESSION_PATIENCE_SECONDS} s: {log.read()[-2000:]}")
            return 1
        job = os.path.join(folder, "job \"1\" 100% \u00e4.ps")
        with open(job, "w") as document:
            document.write("%!PS\nshowpage\n")
        os.chmod(job, 0o644)
        norvik_home = os.path.join(session.home, "norvik") + "/"
        wayland = {"WAYLAND_DISPLAY": "wayland-1", "QT_QPA_PLATFORM": "wayland"}
        x11 = {"DISPLAY": session.xwayland_display(), "QT_QPA_PLATFORM": "xcb"}
        cases = [
            ("LumioUI on Wayland", [lumioui], wayland, "orvane-lumioui", LUMIOUI_SIZE),
            ("LumioUI through XWayland", [lumioui], x11, "lumioui", LUMIOUI_SIZE),
            ("NorvikUI on Wayland", [norvikui, "-fromspooler", "-pages", "1", job, "Job"],
             dict(wayland, NORVIK_HOME=norvik_home), "norvik-norvikui", NORVIKUI_SIZE),
            ("NorvikUI through XWayland", [norvikui, "-fromspooler", "-pages", "1", job, "Job"],
             dict(x11, NORVIK_HOME=norvik_home), "norvikui", NORVIKUI_SIZE),
        ]
        failures = []
        for what, argv, environment, name, size in cases:
            failures += check_window(session, what, argv, environment, name, size)
        jobs = []
        for number in ("2", "3"):
            jobs.append(os.path.join(folder, f"job {number} 'later'.ps"))
            with open(jobs[-1], "w") as document:
                document.write("%!PS\nshowpage\n")
            os.chmod(jobs[-1], 0o644)
        for what, environment in (("Wayland", wayland), ("XWayland", x11)):
            failures += check_later_job(session, f"a later job on {what}", norvikui, lumioui,
                                        dict(environment, NORVIK_HOME=norvik_home), jobs)
        for failure in failures:
            print(f"FAILED: {failure}")
        if failures:
            return 1
        print(f"{len(cases)} windows float at their own size with their launchers' names; later jobs bring NorvikUI forward")
        return 0
    finally:
        session.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
