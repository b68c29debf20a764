#!/usr/bin/env bash
# The arm64 package and archive, tried on this x86-64 machine through qemu:
#   - every shipped arm64 binary is an AArch64 one whose LOAD segments are aligned to at least
#     64 KiB (4, 16 and 64 KiB page kernels load it), the VST3 binary in Contents/aarch64-linux;
#   - on an arm64 Debian 12 system (chroots/bookworm-arm64-tools: the bare system with LV2's and
#     LADSPA's tools), the arm64 renderer through the arm64 VST3 and LV2, that system's own
#     lv2apply on the arm64 LV2 and its own applyplugin on the arm64 LADSPA give the same bytes
#     as the x86-64 package's binaries and this machine's tools, at 44.1, 48 and 96 kHz, at HPF
#     0, 0.5 and 1 and with Enable off;
#   - the arm64 renderer's built-in demo writes the same input.wav and output.wav as the x86-64
#     one, and the same editor picture, on a virtual display;
#   - then the package and the archive on bare arm64 Debian 12, 13 and testing systems
#     (Tests/Package/distributions_test.sh --arch arm64).
# qemu runs the arm64 programs: binfmt_misc is mounted and qemu-user-static's qemu-aarch64 entry
# enabled for the length of the test, and whatever this test mounted or enabled is undone on
# every way out. Needs root (chroot, mount, binfmt_misc).
# Usage: Tests/Package/arm64_test.sh ARM64_DEB ARM64_ARCHIVE X86_64_DEB TEST_BUILD_DIR
set -euo pipefail
deb="$(realpath "$1")"
archive="$(realpath "$2")"
x86_deb="$(realpath "$3")"
test_build="$(realpath "$4")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/Tests/Package/common.sh"
cache="${TAVIMORE_CACHE:-$HOME/.cache/tavimore}"
chroots="$cache/chroots"
max_age_days="${TAVIMORE_CHROOT_MAX_AGE_DAYS:-14}"
[ "$(id -u)" = 0 ] || { echo "arm64 test: needs root (chroot, mount, binfmt_misc)" >&2; exit 1; }

failures=0
passes=0
fail() { echo "arm64 test FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }
check() { if "$@"; then pass; else fail "$*"; fi; }
step() { echo "arm64 test: $*"; }

# --- emulation ---------------------------------------------------------------------------------

binfmt=/proc/sys/fs/binfmt_misc
mounted_binfmt=no
enabled_qemu=no
made=()
cleanup()
{
    trap '' INT TERM HUP
    local d
    for d in "${made[@]}"; do remove_tree "$d" || true; done
    if [ "$enabled_qemu" = yes ]; then update-binfmts --disable qemu-aarch64 >/dev/null 2>&1 || true; fi
    if [ "$mounted_binfmt" = yes ]; then umount "$binfmt" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if ! mountpoint -q "$binfmt"; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
    mounted_binfmt=yes
fi
if ! grep -qx enabled "$binfmt/qemu-aarch64" 2>/dev/null; then
    # binfmt-support learns of qemu's formats when both are installed; once more in case the
    # order of installation left it out.
    update-binfmts --display qemu-aarch64 >/dev/null 2>&1 || update-binfmts --import qemu-aarch64
    update-binfmts --enable qemu-aarch64
    enabled_qemu=yes
fi
# The F flag: the interpreter is opened now, so programs inside a chroot find it too.
grep -q '^flags:.*F' "$binfmt/qemu-aarch64" || { echo "arm64 test: qemu-aarch64 is registered without the F flag" >&2; exit 1; }

work="$(mktemp -d)"
made+=("$work")

# --- the binaries -------------------------------------------------------------------------------

# A binary's exported symbols and needed libraries, sorted.
exports() { nm -D --defined-only "$1" | awk '{ print $NF }' | LC_ALL=C sort; }
needs() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort; }

step "the binaries: machine, LOAD alignment, exports and needs, the VST3 folder"
dpkg-deb -x "$deb" "$work/arm64"
dpkg-deb -x "$x86_deb" "$work/x86_64"
check [ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ]
check [ -f "$work/arm64/usr/lib/vst3/Tavimore.vst3/Contents/aarch64-linux/Tavimore.so" ]
mkdir -p "$work/archive"
tar -xzf "$archive" -C "$work/archive"
check [ "$(ls "$work/archive")" = "$(basename "$archive" .tar.gz)" ]
binaries=(usr/bin/tavimore-render usr/lib/vst3/Tavimore.vst3/Contents/aarch64-linux/Tavimore.so
          usr/lib/lv2/Tavimore.lv2/Tavimore.so usr/lib/ladspa/Tavimore.so)
for binary in "${binaries[@]}"; do
    file="$work/arm64/$binary"
    machine=$(readelf -h "$file" | sed -n 's/^ *Machine: *//p')
    smallest=$(smallest_load_alignment "$file")
    echo "  $binary: $machine, LOAD aligned to $(printf '0x%x' "$smallest")"
    check [ "$machine" = AArch64 ]
    check [ "$smallest" -ge 65536 ]
    # The same exports and the same needs as the x86-64 binary (the dynamic loader by its
    # machine's name).
    x86_file="$work/x86_64/${binary/aarch64-linux/x86_64-linux}"
    check [ "$(exports "$file")" = "$(exports "$x86_file")" ]
    check [ "$(needs "$file" | sed 's/^ld-linux-aarch64\.so\.1$/LOADER/')" = "$(needs "$x86_file" | sed 's/^ld-linux-x86-64\.so\.2$/LOADER/')" ]
    # The archive carries the package's binaries.
    check cmp -s "$file" "$work/archive/$(ls "$work/archive")/${binary#usr/}"
done

# --- an arm64 system with LV2's and LADSPA's tools ----------------------------------------------

# Made from the bare arm64 Debian 12 (which the distributions test makes) once, kept in the cache.
tools_system()
{
    local base="$chroots/bookworm-arm64-tools"
    if [ -f "$base/.tavimore-made" ] && [ -z "$(find "$base/.tavimore-made" -mtime +"$max_age_days")" ]; then
        return 0
    fi
    "$root/Tests/Package/distributions_test.sh" --arch arm64 --prepare bookworm
    local new="$base.new.$$" start=$SECONDS
    made+=("$new")
    remove_tree "$new"
    step "making an arm64 Debian 12 system with lv2apply and applyplugin"
    cp -a --one-file-system "$chroots/bookworm-arm64" "$new"
    rm -f "$new/.tavimore-made"
    in_chroot "$new" apt-get -qq -y --no-install-recommends install lilv-utils ladspa-sdk \
        libfreetype6 libfontconfig1 libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libxcomposite1 libxrender1 \
        >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; return 1; }
    in_chroot "$new" apt-get -qq clean
    date -u +%FT%TZ > "$new/.tavimore-made"
    remove_tree "$base"
    mv "$new" "$base"
    step "  made in $((SECONDS - start)) s"
}
tools_system || { fail "no arm64 system with the tools"; exit 1; }
tools="$chroots/run-bookworm-arm64-tools-$$"
made+=("$tools")
remove_tree "$tools"
cp -a --one-file-system "$chroots/bookworm-arm64-tools" "$tools"
dpkg-deb -x "$deb" "$tools/opt/tavimore"
mkdir -p "$tools/tmp/fidelity" "$work/fidelity" "$work/empty-home"

# --- the same bytes from both machines ----------------------------------------------------------

x86="$work/x86_64/usr"
uri="$(sed -n 's/^<\(.*\)>$/\1/p' "$x86/lib/lv2/Tavimore.lv2/manifest.ttl" | head -n 1)"
# Settings: "amount enable".
settings=("0 1" "0.5 1" "1 1" "0.5 0")
rates=(44100 48000 96000)
start=$SECONDS
for rate in "${rates[@]}"; do
    # Two channels that differ, with content below and above the high-pass; 16-bit for
    # applyplugin, which reads nothing else.
    sox -R -n -r "$rate" -b 24 -c 2 "$tools/tmp/fidelity/in-$rate.wav" synth 1 sine 110 pinknoise vol 0.5 remix 1 2
    sox -R -n -r "$rate" -b 16 -c 2 "$tools/tmp/fidelity/in16-$rate.wav" synth 1 sine 110 pinknoise vol 0.5 remix 1 2
    for setting in "${settings[@]}"; do
        read -r amount enable <<<"$setting"
        onoff=on
        [ "$enable" = 1 ] || onoff=off
        name="$rate-$amount-$enable"
        in="/tmp/fidelity/in-$rate.wav"
        in16="/tmp/fidelity/in16-$rate.wav"
        out="/tmp/fidelity"
        # x86-64: the x86-64 package's binaries, this machine's tools (in a home of no bundles).
        for format in vst3/Tavimore.vst3 lv2/Tavimore.lv2; do
            HOME="$work/empty-home" "$x86/bin/tavimore-render" "$tools$in" "$work/fidelity/render-${format%%/*}-$name.wav" --amount "$amount" --enable "$onoff" \
                --bits 32 --plugin "$x86/lib/$format" >/dev/null
        done
        LV2_PATH="$x86/lib/lv2" lv2apply -i "$tools$in" -o "$work/fidelity/lv2apply-$name.wav" -c dbMain "$amount" -c dbEnable "$enable" "$uri"
        applyplugin "$tools$in16" "$work/fidelity/applyplugin-$name.wav" "$x86/lib/ladspa/Tavimore.so" tavimore "$enable" "$amount" >/dev/null
        # arm64: the arm64 package's binaries, the arm64 system's tools.
        for format in vst3/Tavimore.vst3 lv2/Tavimore.lv2; do
            in_chroot "$tools" env HOME=/tmp /opt/tavimore/usr/bin/tavimore-render "$in" "$out/render-${format%%/*}-$name.wav" \
                --amount "$amount" --enable "$onoff" --bits 32 --plugin "/opt/tavimore/usr/lib/$format" >/dev/null
        done
        in_chroot "$tools" env LV2_PATH=/opt/tavimore/usr/lib/lv2 lv2apply -i "$in" -o "$out/lv2apply-$name.wav" \
            -c dbMain "$amount" -c dbEnable "$enable" "$uri"
        in_chroot "$tools" applyplugin "$in16" "$out/applyplugin-$name.wav" /opt/tavimore/usr/lib/ladspa/Tavimore.so tavimore "$enable" "$amount" >/dev/null
        for tool in render-vst3 render-lv2 lv2apply applyplugin; do
            if [ -s "$work/fidelity/$tool-$name.wav" ] && cmp -s "$work/fidelity/$tool-$name.wav" "$tools$out/$tool-$name.wav"; then
                pass
            else
                fail "$tool at $rate Hz, HPF $amount, Enable $onoff: arm64 and x86-64 differ"
            fi
        done
    done
done
# The widening is there to be compared: HPF 1 changes the signal, Enable off gives it back.
check [ -n "$(cmp "$work/fidelity/render-vst3-48000-1-1.wav" "$work/fidelity/render-vst3-48000-0-1.wav" || true)" ]
step "  $(( ${#rates[@]} * ${#settings[@]} * 4 )) renders compared in $((SECONDS - start)) s"

# --- the demo and the editor --------------------------------------------------------------------

# Each renderer with its own package's VST3 as the user's, on a virtual display; the arm64 one
# with the arm64 system's libraries (qemu looks there first).
step "the built-in demo and the editor picture"
start=$SECONDS
for machine in x86_64 arm64; do
    mkdir -p "$work/demo-$machine/home/.vst3"
    cp -a "$work/$machine/usr/lib/vst3/Tavimore.vst3" "$work/demo-$machine/home/.vst3/"
    prefix=""
    [ "$machine" = x86_64 ] || prefix="$tools"
    (cd "$work/demo-$machine" && HOME="$work/demo-$machine/home" QEMU_LD_PREFIX="$prefix" \
        "$root/scripts/with-display.sh" "$work/$machine/usr/bin/tavimore-render" >"$work/demo-$machine.log" 2>&1) \
        || { cat "$work/demo-$machine.log" >&2; fail "the $machine demo"; }
done
for f in input.wav output.wav editor.png; do
    if [ -s "$work/demo-x86_64/demo/$f" ] && cmp -s "$work/demo-x86_64/demo/$f" "$work/demo-arm64/demo/$f"; then
        pass
        echo "  demo/$f: the same bytes"
    else
        fail "demo/$f differs between x86-64 and arm64"
    fi
done
step "  done in $((SECONDS - start)) s"
remove_tree "$tools"

# --- bare arm64 systems -------------------------------------------------------------------------

"$root/Tests/Package/distributions_test.sh" --arch arm64 "$deb" "$archive" "$test_build" bookworm trixie testing || fail "the bare arm64 systems (above)"

echo "arm64: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
