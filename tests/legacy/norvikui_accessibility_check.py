#!/usr/bin/python3
"""NorvikUI's window as a screen reader meets it: every control that takes
input or acts has a name on the accessibility bus (AT-SPI), not only in Qt;
the notice line is read by its text and heard when a Send changes it; an
open drop-down list is named; the link is a link that takes the focus.

Run inside a private session bus (run_in_private_session.sh): the bus starts
the accessibility bus on demand, and this script starts a virtual display of
its own and the real norvikui with a print job on it, then sends the job the
way a screen reader user does, through the bus (the number typed into the
field, Send pressed).

  norvikui_accessibility_check.py NORVIKUI
Exit status: 0 when all holds, 1 when not, 77 (skipped) when a tool is
missing on a desktop; in CI (CI=true) a missing tool fails.
"""

import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from headless_x import DISPLAY_ATTEMPTS, display_answers, missing_tool, start_answering_display, stop_display  # noqa: E402

WINDOW_PATIENCE_SECONDS = 60
EVENT_PATIENCE_SECONDS = 20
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
    "scroll bar",
    "status bar",
}

# What the test expects a screen reader to say, by role and by the name or
# the label (the "labelled by" relation).
EXPECTED = [
    ("combo box", "Cover page"),
    ("combo box", "CoverPage :"),
    ("text", "Fax numbers (separate with ;)"),
    ("push button", "Select"),
    ("combo box", "Address book"),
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
    ("scroll bar", "Remarks, vertical"),
    ("push button", "Send"),
    ("push button", "Close"),
    ("push button", "Configure..."),
    ("push button", "Previous document"),
    ("push button", "Next document"),
    ("link", "Orvane on the web"),
    ("status bar", "You can update new pages, or send selected documents now."),
]

# The notice after a Send with no fax service running, as the user reads it.
SENT_WITHOUT_SERVICE = re.compile(
    r"^Sent at [0-2][0-9]:[0-5][0-9], but the fax service \(norvik-faxd\) is not running: "
    r"the fax waits until it runs\.$"
)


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


def find_showing(node, role, name=None, depth=0):
    """The first showing object below `node` with the role (and the name,
    when given); the items of lists are not looked into."""
    if node is None or depth > 50:
        return None
    try:
        if node.getState().contains(STATE_SHOWING) and node.getRoleName() == role:
            if name is None or (node.name or "") == name:
                return node
        if node.getRoleName() in ("list", "list box", "menu"):
            return None
        children = [node.getChildAtIndex(index) for index in range(node.childCount)]
    except Exception:  # an object that went away meanwhile
        return None
    for child in children:
        found = find_showing(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def action_index(node, wanted):
    """The index of the first of the object's actions whose name, in lower
    case without blanks, is one of `wanted`; None when it has none."""
    try:
        actions = node.queryAction()
    except NotImplementedError:
        return None
    for index in range(actions.nActions):
        if actions.getName(index).lower().replace(" ", "") in wanted:
            return index
    return None


def pump_events():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(holds, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump_events()
        if holds():
            return True
        time.sleep(POLL_SECONDS)
    pump_events()
    return bool(holds())


def check_link(application):
    link = find_showing(application, "link", "Orvane on the web")
    if link is None:
        return ["no link named 'Orvane on the web'"]
    failures = []
    if not link.getState().contains(STATE_FOCUSABLE):
        failures.append("the link cannot take the focus: Tab never reaches it")
    if action_index(link, {"press"}) is None:
        failures.append("the link has no action to follow it")
    return failures


def check_open_list(application, name):
    """Opens the drop-down list as a screen reader does, finds the open list
    by the drop-down's name, and closes it again."""
    drop_down = find_showing(application, "combo box", name)
    if drop_down is None:
        return [f"no combo box named {name!r}"]
    opening = action_index(drop_down, {"showmenu", "press"})
    if opening is None:
        return [f"the combo box {name!r} has no action to open it"]
    drop_down.queryAction().doAction(opening)
    opened = wait_for(lambda: find_showing(application, "list", name) is not None, EVENT_PATIENCE_SECONDS)
    drop_down.queryAction().doAction(opening)
    if not opened:
        return [f"the open list of {name!r} has no name (or never opened) within {EVENT_PATIENCE_SECONDS} s"]
    if not wait_for(lambda: find_showing(application, "list", name) is None, EVENT_PATIENCE_SECONDS):
        return [f"the open list of {name!r} did not close within {EVENT_PATIENCE_SECONDS} s"]
    return []


def check_send_is_told(application):
    """Types a number and presses Send through the bus, then reads the
    notice and checks that the change was announced."""
    heard = []

    def on_name_changed(event):
        try:
            if event.source.getRoleName() == "status bar":
                # The bus carries the new name, or the object that has it.
                said = event.any_data if isinstance(event.any_data, str) else event.source.name
                heard.append(said or "")
        except Exception:  # an object that went away meanwhile
            pass

    listener = Atspi.EventListener.new(on_name_changed)
    listener.register("object:property-change:accessible-name")
    # The bridge learns of the new listener through the registry.
    wait_for(lambda: False, 1)

    numbers = find_showing(application, "text", "Fax numbers (separate with ;)")
    send = find_showing(application, "push button", "Send")
    notice = find_showing(application, "status bar")
    if numbers is None or send is None or notice is None:
        return ["the number field, Send or the notice is missing"]
    numbers.queryEditableText().setTextContents("0301")
    pressing = action_index(send, {"press"})
    if pressing is None:
        return ["Send has no action to press it"]
    send.queryAction().doAction(pressing)
    failures = []
    if not wait_for(lambda: SENT_WITHOUT_SERVICE.match(notice.name or ""), EVENT_PATIENCE_SECONDS):
        failures.append(f"the notice reads {notice.name!r} {EVENT_PATIENCE_SECONDS} s after Send")
    if not wait_for(lambda: any(SENT_WITHOUT_SERVICE.match(text) for text in heard), EVENT_PATIENCE_SECONDS):
        failures.append(f"the new notice was not announced; heard: {heard!r}")
    listener.deregister("object:property-change:accessible-name")
    return failures


def write_settings(work):
    """Settings of the user's that leave the cover page out: the Send needs
    no cover tools."""
    path = os.path.join(work, pwd.getpwuid(os.geteuid()).pw_name + "SetDat.Ini")
    with open(path, "w") as settings:
        settings.write("[Setting]\nCoverPage=Exclude\n")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    try:
        import pyatspi
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi as atspi
        from gi.repository import GLib as glib
    except (ImportError, ValueError):
        missing_tool("python3-pyatspi is not installed")
    global STATE_SHOWING, STATE_FOCUSABLE, RELATION_LABELLED_BY, Atspi, GLib
    STATE_SHOWING = pyatspi.STATE_SHOWING
    STATE_FOCUSABLE = pyatspi.STATE_FOCUSABLE
    RELATION_LABELLED_BY = pyatspi.RELATION_LABELLED_BY
    Atspi = atspi
    GLib = glib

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
    front_end = None

    def start_front_end():
        return subprocess.Popen(
            [program, "-fromspooler", "-pages", "1", job, "Job"],
            env=environment,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )

    try:
        front_end = start_front_end()
        deadline = time.monotonic() + WINDOW_PATIENCE_SECONDS
        found = []
        names = set()
        application = None
        displays_tried = 1
        while time.monotonic() < deadline:
            if front_end.poll() is not None:
                said = front_end.stderr.read()
                # The display answered the probe, then went (another test's
                # server ending on the same number): a display of its own
                # again, not a fault of the program's.
                if b"could not connect to display" in said and displays_tried < DISPLAY_ATTEMPTS:
                    print(f"display {display} went away; X sockets: {sorted(os.listdir('/tmp/.X11-unix'))}")
                    stop_display(server)
                    server, display = start_answering_display()
                    environment["DISPLAY"] = display
                    displays_tried += 1
                    front_end = start_front_end()
                    continue
                print(f"FAILED: norvikui ended early ({front_end.returncode}): {said}")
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
        failures = [f"no {role} named {name!r}" for role, name in missing]
        for role in unnamed:
            count = sum(1 for r, n in found if r == role and not n.strip())
            failures.append(f"{count} {role} control(s) without a name")
        if failures:
            for failure in failures:
                print(f"FAILED: {failure}")
            print("what the accessibility bus shows:")
            for role, name in found:
                print(f"  {role}: {name!r}")
            return 1
        print(f"every control named: {len([1 for r, _ in found if r in CONTROL_ROLES])} controls")

        failures = check_link(application)
        for name in ("Cover page", "Address book"):
            failures += check_open_list(application, name)

        # A Send without the cover page, which needs no cover tools: the
        # window starts again with the user's settings saying so.
        front_end.send_signal(signal.SIGKILL)
        front_end.wait()
        write_settings(work)
        # A runtime folder of its own: the killed window's instance objects
        # stay in the first one, and this start must not wait to take them
        # over.
        runtime = os.path.join(work, "runtime again")
        os.mkdir(runtime, 0o700)
        environment["XDG_RUNTIME_DIR"] = runtime
        status = "status bar", "You can update new pages, or send selected documents now."
        # The display can go away between the two starts as in the first
        # (another test's server ending on its number): a start that cannot
        # reach it gets a new one, as the first start does.
        for _ in range(DISPLAY_ATTEMPTS):
            if not display_answers(display):
                print(f"display {display} went away before the second start")
                stop_display(server)
                server, display = start_answering_display()
                environment["DISPLAY"] = display
            front_end = start_front_end()
            shown = wait_for(
                lambda: front_end.poll() is not None
                or (
                    (application := find_application(pyatspi.Registry, front_end.pid)) is not None
                    and find_showing(application, *status) is not None
                ),
                WINDOW_PATIENCE_SECONDS,
            ) and front_end.poll() is None
            if shown or front_end.poll() is None:
                break
        if shown:
            application = find_application(pyatspi.Registry, front_end.pid)
            failures += check_send_is_told(application)
            # After the Send, too, every control has a name.
            found = []
            controls_of(application, found)
            failures += [
                f"after the Send, a {role} control without a name"
                for role, name in found
                if role in CONTROL_ROLES and not name.strip()
            ]
        else:
            ended = front_end.poll()
            said = front_end.stderr.read().decode(errors="replace") if ended is not None else ""
            failures.append(
                f"the window started again showed no {status} within {WINDOW_PATIENCE_SECONDS} s "
                f"(norvikui {'ended with ' + str(ended) + ': ' + said if ended is not None else 'runs'})"
            )
        for failure in failures:
            print(f"FAILED: {failure}")
        if failures:
            return 1
        print("the link, the open lists and the notice after a Send are all told")
        return 0
    finally:
        if front_end is not None:
            front_end.send_signal(signal.SIGKILL)
            front_end.wait()
        stop_display(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
