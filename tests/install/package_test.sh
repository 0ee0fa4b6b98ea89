#!/bin/bash
# The Debian package, as a user gets it: built with ./run package, installed
# with dpkg (its dependencies are present), its files checked, its printers
# used by a local user through the system's CUPS, then removed and purged
# until nothing of it is left; then installed with apt into a minimal Debian
# 12 system of its own (tests/install/minimal_system_test.sh). Changes the
# machine, so it needs root: in CI a missing condition fails; on a desktop
# the test is skipped.
#   package_test.sh SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/test_steps.sh"

source_dir="$1"
require "the package test installs a package: it needs root" test "$(id -u)" -eq 0
for tool in dpkg-buildpackage dh lintian cupsd lp lpstat runuser; do
    require "$tool is missing (./run setup installs it)" command -v "$tool"
done
if dpkg-query -W -f='${Status}' orvane 2>/dev/null | grep -q "install ok installed"; then
    echo "FAIL: the orvane package is installed already; the test would remove it" >&2
    exit 1
fi

work="$(mktemp -d)"
chmod 0755 "$work"
cupsd_pid=""
cleanup() {
    # Whatever happened, the machine is left without the package.
    timeout 120 dpkg --purge orvane >/dev/null 2>&1
    [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT


# The package, a development build (no release publisher named). Building it
# compiles the programs again with Debian's flags; the compiler cache serves
# a second build. Its build folder is kept for a look at what it held.
stage="$work/stage"
if ! timeout 1800 env -u ORVANE_PUBLISHER_CERT -u ORVANE_SIGNING_KEY -u ORVANE_SIGNING_CERT \
    ORVANE_PACKAGE_STAGE="$stage" "$source_dir/run" package "$work/dist" >"$work/package.log" 2>"$work/package.err"; then
    tail -40 "$work/package.log" "$work/package.err" >&2
    echo "FAIL: ./run package failed" >&2
    exit 1
fi
deb="$(find "$work/dist" -name 'orvane_*_*.deb' | head -1)"
[ -n "$deb" ] || { echo "FAIL: ./run package made no orvane_<version>_<arch>.deb" >&2; exit 1; }
version="$(sed -n 's/^set(ORVANE_DRIVER_VERSION "\([0-9.]*\)".*/\1/p' "$source_dir/cmake/orvane_updater.cmake")~dev"
[ "$(basename "$deb")" = "orvane_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "the package is $(basename "$deb"), not orvane_${version}_$(dpkg --print-architecture).deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
grep -q "^warning: a development build: .*ORVANE_PUBLISHER_CERT" "$work/package.err" ||
    fail "./run package did not warn on its error output of a development build: $(cat "$work/package.err")"
grep -q "^E: " "$work/package.log" && fail "lintian reports errors: $(grep '^E: ' "$work/package.log")"

# No private key where the package was built, nor in the package: the
# programs were signed with the development key where ./run setup keeps it.
[ -d "$stage/orvane-$version/build" ] || fail "no package build folder in $stage to look into"
keys="$(find "$stage" -name '*.key')"
[ -z "$keys" ] || fail "key files in the package's build folder: $keys"
private_key_pem='-----BEGIN ([A-Z0-9]+ )*PRIVATE KEY-----'
keys="$(grep -rlIE -e "$private_key_pem" "$stage")"
[ -z "$keys" ] || fail "private keys in the package's build folder: $keys"
key_entries="$(dpkg-deb -c "$deb" | grep -c '\.key')"
[ "$key_entries" -eq 0 ] || fail "the package holds $key_entries .key files: $(dpkg-deb -c "$deb" | grep '\.key')"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libc6 libqt6widgets6 ghostscript pdftk-java poppler-utils cups-daemon cups-filters xdg-utils; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "the package does not depend on $needed: $depends"
done
# HylaFAX's client for NorvikUI's faxes, Qt's Wayland platform for native
# Wayland sessions.
[ "$(dpkg-deb -f "$deb" Recommends)" = "hylafax-client, qt6-wayland" ] ||
    fail "the package recommends \"$(dpkg-deb -f "$deb" Recommends)\", not hylafax-client and qt6-wayland"

# A CUPS server that reads the installed configuration: the system's, in
# the foreground when none runs, so that the package adds its printers.
# lpstat ends with 0 either way; its words tell.
cups_runs() { LC_ALL=C lpstat -r 2>/dev/null | grep -qx "scheduler is running"; }
if ! cups_runs; then
    cupsd -f </dev/null >"$work/cupsd.log" 2>&1 &
    cupsd_pid=$!
    wait_for 300 cups_runs || { echo "FAIL: the system's cupsd did not start within 30 s" >&2; exit 1; }
fi

if ! timeout 300 dpkg -i "$deb" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: dpkg -i failed" >&2
    exit 1
fi

expect_mode() { # path mode [owner]
    local found
    found="$(stat -c '%a %U' "$1" 2>/dev/null)"
    [ "$found" = "$2 ${3:-root}" ] || fail "$1 is '${found:-missing}', not '$2 ${3:-root}'"
}
for program in lumioui norvikui tidewatch orvane-print-agent norvik-faxd orvane-printers; do
    [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program is missing"
done
for page in lumioui norvikui tidewatch orvane-print-agent norvik-faxd orvane-printers; do
    expect_mode "/usr/share/man/man1/$page.1.gz" 644
done
expect_mode "$(cups-config --serverbin)/backend/orvane" 700
# bash-completion's folder for a command's own completion.
for completion in lumioui norvik-faxd; do
    expect_mode "/usr/share/bash-completion/completions/$completion" 644
done
expect_mode /usr/share/orvane/ppd/orvane.ppd 644
expect_mode /usr/share/orvane/ppd/norvik.ppd 644
expect_mode /usr/share/applications/orvane-lumioui.desktop 644
expect_mode /usr/share/applications/norvik-norvikui.desktop 644
expect_mode /usr/share/icons/hicolor/128x128/apps/norvik-norvikui.png 644
for entry in orvane-print-agent orvane-tidewatch norvik-faxd; do
    expect_mode "/etc/xdg/autostart/$entry.desktop" 644
done
expect_mode /usr/lib/systemd/user/norvik-faxd.service 644
[ "$(readlink /etc/systemd/user/default.target.wants/norvik-faxd.service)" = \
    /usr/lib/systemd/user/norvik-faxd.service ] || fail "the fax service's user unit is not enabled for all users"
expect_mode /usr/share/orvane/norvik/Xtra/cvpage.pdf 644
expect_mode /var/spool/orvane 755
expect_mode /var/lib/orvane/Files 1777
[ "$(readlink /usr/lib/orvane/Files)" = /var/lib/orvane/Files ] || fail "LumioUI's working folder is not linked"
QT_QPA_PLATFORM=none-such DISPLAY= timeout 30 /usr/bin/lumioui "/KEY=" || fail "the installed lumioui did not run"
tidewatch_version="$(QT_QPA_PLATFORM=offscreen timeout 30 /usr/bin/tidewatch --version 2>&1)"
[[ "$tidewatch_version" == *"(development build)"* ]] ||
    fail "the installed tidewatch does not say it is a development build: $tidewatch_version"

# The printers, added by the package because CUPS ran; a local user prints
# to each, and the jobs reach that user's spool folder.
user=nobody
uid="$(id -u "$user")"
printf '%%!PS\n/Helvetica findfont 24 scalefont setfont 72 720 moveto (Orvane) show showpage\n' >"$work/letter.ps"
chmod 0644 "$work/letter.ps"
for queue in Orvane Norvik; do
    if ! lpstat -p "$queue" >/dev/null 2>&1; then
        fail "the package did not add the printer $queue; dpkg -i said: $(cat "$work/install.log")"
        continue
    fi
    timeout 30 runuser -u "$user" -- lp -d "$queue" -t "package test $queue" "$work/letter.ps" >/dev/null ||
        fail "$user could not print to $queue"
done
jobs_arrived() { [ "$(find "/var/spool/orvane/$uid" -type f \( -name '*.ps' -o -name '*.pdf' \) 2>/dev/null | wc -l)" -ge 2 ]; }
wait_for 600 jobs_arrived || fail "two jobs did not reach /var/spool/orvane/$uid within 60 s: $(ls -la "/var/spool/orvane/$uid" 2>&1)"

# Removed: the printers go, the spool stays; purged: nothing is left.
timeout 120 dpkg -r orvane >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "dpkg -r failed"; }
for queue in Orvane Norvik; do
    lpstat -p "$queue" >/dev/null 2>&1 && fail "the printer $queue is still there after removal"
done
[ -x /usr/bin/lumioui ] && fail "/usr/bin/lumioui is still there after removal"
[ -d /var/spool/orvane ] || fail "the removal took the spool, which only a purge may"
timeout 120 dpkg -P orvane >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg -P failed"; }
for left in /var/spool/orvane /var/lib/orvane /usr/lib/orvane /usr/share/orvane /etc/xdg/autostart/norvik-faxd.desktop \
    /etc/systemd/user/default.target.wants/norvik-faxd.service "$(cups-config --serverbin)/backend/orvane"; do
    [ -e "$left" ] || [ -L "$left" ] && fail "$left is still there after the purge"
done
dpkg-query -W orvane >/dev/null 2>&1 && [ -n "$(dpkg-query -W -f='${db:Status-Abbrev}' orvane 2>/dev/null | tr -d ' ')" ] &&
    [ "$(dpkg-query -W -f='${db:Status-Abbrev}' orvane | tr -d ' ')" != un ] && fail "dpkg still knows the package"
# A program of the package still running, by what it runs (other tests run
# their own builds' programs meanwhile, with similar command lines).
package_programs_running() {
    local link exe
    for link in /proc/[0-9]*/exe; do
        exe="$(readlink "$link" 2>/dev/null)" || continue
        case "$exe" in
        /usr/lib/orvane/* | "$(cups-config --serverbin)/backend/orvane"*) echo "${link%/exe}: $exe" ;;
        esac
    done
}
running="$(package_programs_running)"
[ -z "$running" ] || fail "a program of the package still runs: $running"

# The same package on a minimal system that has only what it depends on.
bash "$source_dir/tests/install/minimal_system_test.sh" "$source_dir" "$deb" ||
    fail "the package does not run its printers on a minimal Debian 12 system"

[ "$failures" -eq 0 ] && echo "the package installs, prints, and leaves nothing behind" || exit 1
