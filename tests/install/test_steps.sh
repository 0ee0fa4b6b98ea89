# The steps the install tests share; sourced, never run.
#   fail TEXT...               counts a failure and says it; the test ends with 1 once any failed
#   require TEXT COMMAND...    a condition the test cannot go without: in CI (CI=true) its absence
#                              fails, on a desktop it skips (77)
#   wait_for TENTHS COMMAND... waits up to TENTHS tenths of a second for COMMAND to succeed

skip_code=77
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

require() { # condition-text command...
    local what="$1"
    shift
    if ! "$@" >/dev/null 2>&1; then
        if [ "${CI:-}" = true ]; then
            echo "FAIL: $what" >&2
            exit 1
        fi
        echo "skipped: $what" >&2
        exit "$skip_code"
    fi
}

wait_for() {
    local tenths="$1"
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
