#!/usr/bin/python3
"""NorvikUI's window as a screen reader meets it: every control that takes
input or acts has a name on the accessibility bus (AT-SPI), not only in Qt.

Run inside a private session bus (run_in_private_session.sh): the bus starts
the accessibility bus on demand, and this script starts a virtual display of
its own and the real norvikui with a print job on it.

  norvikui_accessibility_check.py NORVIKUI
Exit status: 0 when every control is named, 1 when not, 77 (skipped) when a
tool is missing on a desktop; in CI (CI=true) a missing tool fails.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
WINDOW_PATIENCE_SECONDS = 60
DISPLAY_PATIENCE_SECONDS = 20
DISPLAY_ATTEMPTS = 3
POLL_SECONDS = 0.2

# Roles of controls that take input or act: each needs a name of its own.
CONTROL_ROLES = {
    "push button",
    "toggle button",
    "check box",
    "radio button",
    "combo box",
    "text",
    "entry",
    "password text",
    "spin button",
    "date editor",
    "list",
    "list box",
    "table",
    "tree table",
    "link",
    "slider",
}

# What the test expects a screen reader to say, by role and by the name or
# the label (a drop-down list's name is its value; its label comes through
# the "labelled by" relation).
EXPECTED = [
    ("combo box", "CoverPage :"),
    ("text", "Fax numbers (separate with ;)"),
    ("push button", "Select"),
    ("combo box", "Select from Address Book"),
    ("push button", "Save Number"),
    ("list", "Documents to send"),
    ("text", "Fax Number  (Separate with ; ) "),
    ("radio button", "Send as Single Fax"),
    ("check box", "Schedule"),
    ("radio button", "Send Immediate"),
    ("spin button", "Postpone to date"),
    ("spin button", "Postpone to time"),
    ("text", "Keep trying for days"),
    ("spin button", "Keep trying for days, up or down"),
    ("spin button", "Keep trying for hours"),
    ("text", "Max dials"),
    ("spin button", "Max dials, up or down"),
    ("text", "Recipient"),
    ("text", "Subject"),
    ("text", "Remarks"),
    ("push button", "Send"),
    ("push button", "Close"),
    ("push button", "Configure..."),
    ("push button", "Previous document"),
    ("push button", "Next document"),
]


def missing_tool(why):
    if os.environ.get("CI") == "true":
        print(f"FAILED: {why} (required in CI)")
        sys.exit(1)
    print(f"SKIPPED: {why}")
    sys.exit(SKIPPED)


def start_display():
    if not shutil.which("Xvfb"):
        missing_tool("Xvfb is not installed")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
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
    socket and lock file while the number is still its own."""
    server.terminate()
    try:
        server.wait(timeout=DISPLAY_PATIENCE_SECONDS)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def start_answering_display():
    """A display that a client can reach. Another test's server that ends
    just as ours takes its number can take our socket with it; a new server
    then gets a number of its own."""
    for _ in range(DISPLAY_ATTEMPTS):
        server, display = start_display()
        if display_answers(display):
            return server, display
        stop_display(server)
    print(f"FAILED: no display answered in {DISPLAY_ATTEMPTS} attempts")
    sys.exit(1)


def find_application(registry, pid):
    desktop = registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.get_process_id() == pid:
            return application
    return None


def labels_of(node):
    labels = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == RELATION_LABELLED_BY:
            for index in range(relation.getNTargets()):
                labels.append(relation.getTarget(index).name or "")
    return labels


def controls_of(node, found, depth=0):
    """Every showing object below `node`: (role, name) and (role, label)."""
    if node is None or depth > 50:
        return
    try:
        showing = node.getState().contains(STATE_SHOWING)
        role = node.getRoleName()
        name = node.name or ""
        labels = labels_of(node)
    except Exception:  # an object that went away meanwhile
        return
    if showing:
        found.append((role, name))
        found.extend((role, label) for label in labels if label)
    if role in ("list", "list box", "combo box", "menu"):
        return  # their items are named by their own text
    for index in range(node.childCount):
        controls_of(node.getChildAtIndex(index), found, depth + 1)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    try:
        import pyatspi
    except ImportError:
        missing_tool("python3-pyatspi is not installed")
    global STATE_SHOWING, RELATION_LABELLED_BY
    STATE_SHOWING = pyatspi.STATE_SHOWING
    RELATION_LABELLED_BY = pyatspi.RELATION_LABELLED_BY

    server, display = start_answering_display()
    work = tempfile.mkdtemp(prefix="norvik-a11y-")
    job = os.path.join(work, "job \"1\" 100% \u00e4.ps")
    with open(job, "w") as document:
        document.write("%!PS\nshowpage\n")
    environment = dict(
        os.environ,
        DISPLAY=display,
        QT_QPA_PLATFORM="xcb",
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
        NORVIK_HOME=work + "/",
        TMPDIR=work,
    )
    front_end = subprocess.Popen(
        [program, "-fromspooler", "-pages", "1", job, "Job"],
        env=environment,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
    )
    try:
        deadline = time.monotonic() + WINDOW_PATIENCE_SECONDS
        found = []
        names = set()
        while time.monotonic() < deadline:
            if front_end.poll() is not None:
                print(f"FAILED: norvikui ended early ({front_end.returncode}): {front_end.stderr.read()}")
                return 1
            application = find_application(pyatspi.Registry, front_end.pid)
            found = []
            if application is not None:
                controls_of(application, found)
            names = set(found)
            if all(pair in names for pair in EXPECTED):
                break
            time.sleep(POLL_SECONDS)
        unnamed = sorted({role for role, name in found if role in CONTROL_ROLES and not name.strip()})
        missing = [pair for pair in EXPECTED if pair not in names]
        if not found:
            print("FAILED: norvikui's window never appeared on the accessibility bus")
            return 1
        failed = False
        for role, name in missing:
            print(f"FAILED: no {role} named {name!r}")
            failed = True
        for role in unnamed:
            count = sum(1 for r, n in found if r == role and not n.strip())
            print(f"FAILED: {count} {role} control(s) without a name")
            failed = True
        if failed:
            print("what the accessibility bus shows:")
            for role, name in found:
                print(f"  {role}: {name!r}")
            return 1
        print(f"every control named: {len([1 for r, _ in found if r in CONTROL_ROLES])} controls")
        return 0
    finally:
        front_end.send_signal(signal.SIGKILL)
        front_end.wait()
        stop_display(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
