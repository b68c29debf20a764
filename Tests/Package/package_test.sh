#!/usr/bin/env bash
# The Debian package, end to end: its file list and control fields, the binaries' sizes against
# their limits (packaging/size-limits), lintian, and then, installed
# with apt as a user would: the VST3 and LV2 host tests on the bundles in /usr/lib/vst3 and
# /usr/lib/lv2, LV2's own tools, the LADSPA plug-in in /usr/lib/ladspa through LADSPA's tools, the installed renderer's demo, its man page, and bit-identical
# output to the test build (from either format); finally removal
# leaves nothing behind, and the packaged renderer then finds no bundle of its own. Installs
# and removes the package on this machine, so it needs root (or sudo).
# Usage: Tests/Package/package_test.sh DEB TEST_BUILD_DIR
set -euo pipefail
deb="$(realpath "$1")"
test_build="$(realpath "$2")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/Tests/Package/common.sh"
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
failures=0
passes=0
check() { if "$@"; then passes=$((passes + 1)); else fail "$*"; fi; }
fail() { echo "package test FAILED: $*" >&2; failures=$((failures + 1)); }
step() { echo "package test: $*"; }

bundle=/usr/lib/vst3/Tavimore.vst3
lv2_bundle=/usr/lib/lv2/Tavimore.lv2
expected_files="./usr/bin/tavimore-render
./usr/lib/ladspa/Tavimore.so
./usr/lib/lv2/Tavimore.lv2/Tavimore.so
./usr/lib/lv2/Tavimore.lv2/Tavimore.ttl
./usr/lib/lv2/Tavimore.lv2/manifest.ttl
./usr/lib/vst3/Tavimore.vst3/Contents/Resources/moduleinfo.json
./usr/lib/vst3/Tavimore.vst3/Contents/$(uname -m)-linux/Tavimore.so
./usr/share/doc/tavimore/changelog.Debian.gz
./usr/share/doc/tavimore/copyright
./usr/share/lintian/overrides/tavimore
./usr/share/man/man1/tavimore-render.1.gz"

step "file list"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
if [ "$files" = "$expected_files" ]; then passes=$((passes + 1)); else diff <(echo "$expected_files") <(echo "$files") || true; fail "file list"; fi
# Directories only on the way to those files.
for d in $(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { print $6 }'); do
    grep -qF "$d" <<<"$expected_files" || fail "unexpected directory $d"
done

step "control fields"
for field in Package Version Architecture Depends Maintainer Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
check [ "$(dpkg-deb -f "$deb" Package)" = tavimore ]
check [ "$(dpkg-deb -f "$deb" Version)" = "$(basename "$deb" | cut -d_ -f2)" ]
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
check grep -q 'libc6 (>=' <<<"$depends"
# Only libraries that Debian 12, 13 and testing and Ubuntu 22.04 and later all have by these
# names; libcurl, for the update check alone, under its names before and after the 64-bit time
# transition.
for name in $(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/ //g'); do
    case "$name" in
        libc6|libstdc++6|libgcc-s1|libatomic1|libfreetype6|libfontconfig1) passes=$((passes + 1)) ;;
        *) fail "Depends names $name" ;;
    esac
done
check [ "$(dpkg-deb -f "$deb" Recommends)" = "libcurl4 | libcurl4t64" ]

step "sizes: each binary, stripped, and the installed package within packaging/size-limits"
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
check "$root/scripts/binary-sizes.sh" --check "$unpacked/usr" "$(dpkg-deb -f "$deb" Installed-Size)"
echo "  the .deb: $(stat -c %s "$deb") bytes"
for binary in $(find "$unpacked/usr" -type f \( -name '*.so' -o -path '*/bin/*' \) | sort); do
    smallest=$(smallest_load_alignment "$binary")
    echo "  ${binary#"$unpacked"}: LOAD aligned to $(printf '0x%x' "$smallest")"
    check [ "$smallest" -ge 65536 ]
done
rm -rf "$unpacked"

step "lintian"
lintian_out=$(lintian --allow-root --fail-on error --display-info "$deb" 2>&1) || fail "lintian reports errors"
echo "$lintian_out" | sed 's/^/  /'

step "install with apt"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The package is installed for the whole machine: a package test of another checkout running at
# the same time would install or remove it under this one. They take turns, as apt does with
# other users of the package database (both waits are bounded against hangs only).
lock=/tmp/tavimore-package-test.lock
[ -e "$lock" ] || : >>"$lock"
exec 9<"$lock"
flock -n 9 || { step "waiting for another package test to finish"; flock -w 3600 9; }
apt_wait=(-o DPkg::Lock::Timeout=3600)
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" install -y -qq "$deb" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; exit 1; }
check dpkg-query -W tavimore

step "VST3 host tests on $bundle"
check env TAVIMORE_TEST_BUNDLE="$bundle" "$root/scripts/with-display.sh" \
    "$test_build/Tests/TavimoreHostTests" --gtest_filter='Vst3Bundle.*' --gtest_brief=1

# The framework's LV2 hosting loads ~/.lv2 before /usr/lib/lv2: a home without a copy there.
mkdir -p "$tmp/lv2-home"

step "LV2 host tests and LV2's own tools on $lv2_bundle"
# Not the test of a shadowing copy: with the package installed, every other copy is shadowed.
check env HOME="$tmp/lv2-home" TAVIMORE_TEST_LV2_BUNDLE="$lv2_bundle" "$root/scripts/with-display.sh" \
    "$test_build/Tests/TavimoreHostTests" --gtest_filter='Lv2Bundle.*:-Lv2Bundle.AShadowingCopyIsRefusedNotSilentlyUsed' \
    --gtest_brief=1
check "$root/Tests/Formats/Lv2/lv2_tools_test.sh" "$lv2_bundle" /usr/bin/tavimore-render "$bundle"

step "LADSPA's tools on /usr/lib/ladspa/Tavimore.so"
check "$root/Tests/Formats/Ladspa/ladspa_tools_test.sh" /usr/lib/ladspa/Tavimore.so /usr/bin/tavimore-render "$bundle"

step "installed renderer: version, demo, man page"
check [ "$(/usr/bin/tavimore-render --version)" = "tavimore-render $(dpkg-deb -f "$deb" Version | cut -d- -f1)" ]
mkdir -p "$tmp/home"
# A home without ~/.vst3, so the renderer finds the system's bundle.
(cd "$tmp" && HOME="$tmp/home" "$root/scripts/with-display.sh" /usr/bin/tavimore-render >"$tmp/demo.log" 2>&1) \
    || { cat "$tmp/demo.log"; fail "the installed renderer's demo"; }
for f in input.wav output.wav report.txt vectorscope.png editor.png; do check [ -s "$tmp/demo/$f" ]; done
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l /usr/share/man/man1/tavimore-render.1.gz 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "man -l warns: $man_warnings"

step "installed release binaries give the test build's output, bit for bit"
test_bundle=$(ls -d "$test_build"/Source/Tavimore_artefacts/*/VST3/Tavimore.vst3 | head -n 1)
for amount in 0.3 1; do
    /usr/bin/tavimore-render "$tmp/demo/input.wav" "$tmp/installed-$amount.wav" --amount "$amount" --plugin "$bundle" >/dev/null
    "$test_build/Tools/Render/tavimore-render" "$tmp/demo/input.wav" "$tmp/test-$amount.wav" --amount "$amount" --plugin "$test_bundle" >/dev/null
    HOME="$tmp/lv2-home" /usr/bin/tavimore-render "$tmp/demo/input.wav" "$tmp/installed-lv2-$amount.wav" --amount "$amount" --plugin "$lv2_bundle" >/dev/null
    check cmp "$tmp/installed-$amount.wav" "$tmp/test-$amount.wav"
    check cmp "$tmp/installed-lv2-$amount.wav" "$tmp/test-$amount.wav"
done

step "remove"
installed_files=$(dpkg-query -L tavimore)
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" purge -y -qq tavimore >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; exit 1; }
dpkg-query -W -f='${Status}' tavimore 2>/dev/null | grep -q installed && fail "still installed after purge"
# What the package put there is gone; shared folders stay only while others use them.
for f in $installed_files; do
    [ -e "$f" ] || continue
    [ -d "$f" ] && [ -n "$(ls -A "$f")" ] && continue
    fail "left behind: $f"
done

step "the packaged renderer, without a bundle in ~/.vst3 or /usr/lib/vst3, has no other default"
dpkg-deb -x "$deb" "$tmp/unpacked"
mkdir -p "$tmp/empty-home"
no_default=$(cd "$tmp" && HOME="$tmp/empty-home" "$tmp/unpacked/usr/bin/tavimore-render" demo/input.wav "$tmp/none.wav" 2>&1) \
    && fail "the packaged renderer rendered without a bundle"
check grep -qF "cannot load the plug-in /usr/lib/vst3/Tavimore.vst3" <<<"$no_default"

echo "package: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
