#!/bin/bash
# The install a package is made from: `cmake --install` of the build into a
# folder of the test's own (DESTDIR), then what a user's system would hold.
#   install_test.sh BUILD_DIR
set -uo pipefail

build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
source "$(dirname "$0")/test_steps.sh"

expect_mode() { # path mode
    local mode
    mode="$(stat -c %a "$1" 2>/dev/null)"
    [ "$mode" = "$2" ] || fail "$1 has mode ${mode:-missing}, not $2"
}

if ! DESTDIR="$stage" cmake --install "$build" >"$stage.log" 2>&1; then
    cat "$stage.log" >&2
    fail "cmake --install failed"
    exit 1
fi
rm -f "$stage.log"
prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
root="$stage$prefix"

for program in lumioui norvikui tidewatch orvane-print-agent norvik-faxd; do
    [ -x "$root/lib/orvane/$program" ] || fail "lib/orvane/$program is missing"
    [ "$(readlink "$root/bin/$program")" = "../lib/orvane/$program" ] || fail "bin/$program does not lead to it"
done
[ -x "$root/lib/orvane/norvik-preview-render" ] || fail "lib/orvane/norvik-preview-render (beside norvikui) is missing"
[ -s "$root/lib/orvane/Version.txt" ] || fail "Version.txt is missing"
[ "$(readlink "$root/lib/orvane/Xtra/PD/gs")" = "$(command -v gs)" ] || fail "Xtra/PD/gs does not lead to gs"
expect_mode "$root/lib/orvane/Files" 1777
# CUPS runs backends from its own folder only, whatever the prefix.
cups_backends="$(cups-config --serverbin)/backend"
expect_mode "$stage$cups_backends/orvane" 700
[ "$(stat -c %U "$stage$cups_backends/orvane" 2>/dev/null)" = root ] || fail "the backend is not root's"
if [ "$prefix" != /usr ] && [ -e "$root/lib/cups/backend/orvane" ]; then
    fail "a backend below $prefix, where CUPS does not look"
fi
grep -q "^backend=\"$cups_backends/orvane\"$" "$root/bin/orvane-printers" ||
    fail "orvane-printers does not name the installed backend"
[ -x "$root/bin/orvane-printers" ] || fail "bin/orvane-printers is missing"
for ppd in orvane norvik; do
    cupstestppd -q "$root/share/orvane/ppd/$ppd.ppd" || fail "$ppd.ppd is not a valid queue description"
done
[ -s "$stage/opt/norvik/Xtra/cvpage.pdf" ] || fail "NorvikUI's cover design is missing"
[ "$(readlink "$stage/opt/norvik/Xtra/PD/stamptk")" = "$(command -v pdftk)" ] || fail "stamptk does not lead to pdftk"

# Launchers and autostart entries: valid, starting the installed programs,
# with icons that exist.
entries=("$root/share/applications/orvane-lumioui.desktop" "$root/share/applications/norvik-norvikui.desktop"
    "$stage/etc/xdg/autostart/orvane-print-agent.desktop" "$stage/etc/xdg/autostart/orvane-tidewatch.desktop"
    "$stage/etc/xdg/autostart/norvik-faxd.desktop")
for entry in "${entries[@]}"; do
    if [ ! -f "$entry" ]; then
        fail "$entry is missing"
        continue
    fi
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" | grep -v "hint:" | grep . && fail "$entry is not a valid desktop entry"
    elif [ "${CI:-}" = true ]; then
        fail "desktop-file-validate is missing (./run setup installs desktop-file-utils)"
    else
        echo "note: desktop-file-validate is missing; $entry is not validated" >&2
    fi
    exec_path="$(sed -n 's/^Exec=//p' "$entry")"
    [ -L "$stage$exec_path" ] || fail "$entry starts $exec_path, which the install does not hold"
    icon="$(sed -n 's/^Icon=//p' "$entry")"
    [ -s "$root/share/icons/hicolor/128x128/apps/$icon.png" ] || fail "$entry's icon $icon is missing"
done
# The fax service's user unit, enabled for every user, starts the installed
# service.
unit="$root/lib/systemd/user/norvik-faxd.service"
[ "$(sed -n 's/^ExecStart=//p' "$unit" 2>/dev/null)" = "$prefix/bin/norvik-faxd" ] ||
    fail "the user unit does not start $prefix/bin/norvik-faxd"
[ "$(readlink -f "$root/lib/systemd/user/default.target.wants/norvik-faxd.service")" = "$(readlink -f "$unit")" ] ||
    fail "the user unit is not enabled"

for icon in orvane-lumioui norvik-norvikui orvane-tidewatch; do
    [ "$(identify -format %wx%h "$root/share/icons/hicolor/64x64/apps/$icon.png" 2>/dev/null)" = 64x64 ] ||
        fail "$icon is not 64 x 64 in the 64x64 folder"
done

# Bash completion of lumioui's and norvik-faxd's options, where
# bash-completion finds a command's own; each loads on its own and completes.
for command in lumioui norvik-faxd; do
    completion="$root/share/bash-completion/completions/$command"
    expect_mode "$completion" 644
    completed="$(bash -c 'source "$1" && function="$(complete -p "$2" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")" &&
        COMP_WORDS=("$2" --hel) COMP_CWORD=1 && "$function" && echo "${COMPREPLY[*]}"' - "$completion" "$command" 2>&1)"
    [ "$completed" = --help ] || fail "the completion of $command does not complete --hel to --help: $completed"
done

# The installed program runs from where it was put: a silent sign-in without
# a key ends at once with 0, display or not.
QT_QPA_PLATFORM=none-such DISPLAY= "$root/bin/lumioui" "/KEY=" || fail "the installed lumioui did not run"
# Each installed program tells its version without a display.
for program in lumioui norvikui tidewatch norvik-faxd orvane-printers; do
    version="$(QT_QPA_PLATFORM=none-such DISPLAY= timeout 30 "$root/bin/$program" --version 2>&1)" ||
        fail "the installed $program --version failed: $version"
    [[ "$version" =~ [0-9]+\.[0-9]+\.[0-9]+ ]] || fail "the installed $program --version says no version: $version"
done

[ "$failures" -eq 0 ] && echo "the install holds everything" || exit 1
