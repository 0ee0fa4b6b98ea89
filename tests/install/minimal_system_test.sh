#!/bin/bash
# The Debian package on a minimal Debian 12 system of the test's own, as an
# office machine that has nothing else gets it: a debootstrap "minbase"
# bookworm tree (kept as a tarball in the cache between runs), the package
# installed with apt and only what it depends on (no recommended packages),
# CUPS started in that tree, the printers added, and a Norvik job printed by
# a user of that system arriving whole in the user's spool folder.
# Changes nothing outside its own folder; needs root (chroot, mounts).
#   minimal_system_test.sh SOURCE_DIR PACKAGE.deb
set -uo pipefail
source "$(dirname "$0")/test_steps.sh"

source_dir="$1"
deb="$2"
mirror="${ORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
cache="${ORVANE_MINBASE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane/bookworm-minbase.tar.gz}"
user_id=4242
user_name=faxer
job_patience_tenths=1200

require "the minimal system needs root (chroot, mounts)" test "$(id -u)" -eq 0
for tool in debootstrap chroot mount umount tar unshare; do
    require "$tool is missing (./run setup installs it)" command -v "$tool"
done
[ -r "$deb" ] || { echo "FAIL: no package at $deb" >&2; exit 1; }

work="$(mktemp -d)"
root="$work/root"
cupsd_pid=""
cleanup() {
    [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
    umount -l "$root/dev" "$root/proc" 2>/dev/null
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT


# The system's commands, in a network of their own once the packages are
# downloaded: a CUPS client that finds no server of the system's own would
# otherwise ask the machine's own CUPS on localhost:631.
in_system() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
in_system_offline() {
    unshare --net chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# The minimal system: made once, then unpacked from the cache.
mkdir -p "$root"
if [ -s "$cache" ]; then
    tar -xzf "$cache" -C "$root" || { echo "FAIL: the cached system $cache cannot be unpacked" >&2; exit 1; }
else
    echo "making a minimal Debian 12 system (once; kept in $cache)"
    if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
        tail -20 "$work/debootstrap.log" >&2
        echo "FAIL: debootstrap could not make the system from $mirror" >&2
        exit 1
    fi
    mkdir -p "$(dirname "$cache")"
    tar -czf "$cache.partial" -C "$root" . && mv "$cache.partial" "$cache"
fi
mount -t proc proc "$root/proc" && mount --bind /dev "$root/dev" || { echo "FAIL: cannot mount" >&2; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service starts while packages are installed: as on a machine where
# CUPS is not running during the install.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"

# The package with what it depends on, and nothing it only recommends.
cp "$deb" "$root/tmp/orvane.deb"
started=$SECONDS
if ! in_system apt-get update >"$work/apt.log" 2>&1 ||
    ! in_system apt-get install -y --no-install-recommends --download-only /tmp/orvane.deb >>"$work/apt.log" 2>&1 ||
    ! in_system_offline apt-get install -y --no-install-recommends /tmp/orvane.deb \
        >>"$work/apt.log" 2>&1; then
    tail -30 "$work/apt.log" >&2
    echo "FAIL: apt could not install the package into the minimal system" >&2
    exit 1
fi
echo "installed with its dependencies in $((SECONDS - started)) s"
grep -q "no CUPS server runs now" "$work/apt.log" ||
    fail "the install did not say how to add the printers once CUPS runs"

# CUPS in the minimal system, on its socket only: the machine's own CUPS
# may have the port.
sed -i '/^Listen localhost:631/d; /^Port /d' "$root/etc/cups/cupsd.conf"
mkdir -p "$root/run/cups"
unshare --net chroot "$root" /usr/sbin/cupsd -f &
cupsd_pid=$!
wait_for 300 test -S "$root/run/cups/cups.sock" || { echo "FAIL: cupsd did not start" >&2; exit 1; }
wait_for 300 in_system_offline lpstat -r || { echo "FAIL: cupsd does not answer" >&2; exit 1; }

added="$(in_system_offline orvane-printers add 2>&1)" || fail "orvane-printers add failed: $added"
for printer in Orvane Norvik; do
    echo "$added" | grep -q "added printer $printer" || fail "$printer was not added: $added"
done
in_system_offline lpinfo -v 2>&1 | grep -q "orvane:/norvikui" || fail "lpinfo -v does not list the backend's devices"

# A user of that system prints a letter of several pages to Norvik.
in_system_offline useradd --uid "$user_id" --create-home "$user_name" || fail "the user could not be made"
install -m 0644 "$source_dir/demo/sample_letter.ps" "$root/tmp/letter 'Q4' 100%.ps"
pages="$(grep -c '^%%Page:' "$source_dir/demo/sample_letter.ps")"
folder="$root/var/spool/orvane/$user_id"
arrived() { compgen -G "$folder/*-norvikui.info" >/dev/null; }
if ! in_system_offline setpriv --reuid="$user_id" --regid="$user_id" --clear-groups \
    lp -d Norvik -t "letter 'Q4'" "/tmp/letter 'Q4' 100%.ps"; then
    fail "lp did not take the job"
elif wait_for "$job_patience_tenths" arrived; then
    document="$(compgen -G "$folder/*-norvikui.ps" | head -1)"
    [ -n "$document" ] || fail "the job's info arrived without its PostScript"
    if [ -n "$document" ]; then
        [ "$(grep -c '^%%Page:' "$document")" -eq "$pages" ] ||
            fail "the job has $(grep -c '^%%Page:' "$document") pages, the letter $pages"
        grep -q '^%%EOF' "$document" || fail "the job arrived cut off (no %%EOF)"
        [ "$(stat -c %u "$document")" -eq "$user_id" ] || fail "the job is not the user's"
    fi
else
    fail "the Norvik job did not arrive within $((job_patience_tenths / 10)) s; CUPS says: $(in_system_offline lpstat -W all -l -o 2>&1 | tail -5)"
fi

echo "minimal system test: $failures failure(s) in ${SECONDS} s"
[ "$failures" -eq 0 ]
