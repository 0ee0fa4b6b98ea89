#!/bin/sh
# Runs a test program on a D-Bus session bus of its own (dbus-run-session),
# with a home, configuration, data and runtime folder of its own and no
# display, so that nothing it starts or activates there (a keyring daemon, a
# password prompter) can reach the user's session, keyring or settings.
#   run_in_private_session.sh PROGRAM [ARGUMENT...]
set -eu

session_home=$(mktemp -d "${TMPDIR:-/tmp}/orvane-session.XXXXXX")
trap 'rm -rf "$session_home"' EXIT
mkdir -m 700 "$session_home/runtime"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$session_home" \
    XDG_CONFIG_HOME="$session_home/config" \
    XDG_DATA_HOME="$session_home/data" \
    XDG_CACHE_HOME="$session_home/cache" \
    XDG_RUNTIME_DIR="$session_home/runtime" \
    dbus-run-session -- "$@" || status=$?
exit "$status"
