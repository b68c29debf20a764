#!/usr/bin/env bash
# Installs what the build needs (with --test: what the tests need too), fetches JUCE 8 and
# installs it into the cache.
# Usage: scripts/setup.sh [--test] [--arch arm64]
#   --arch arm64  also what cross-building for arm64 on an x86-64 machine needs: Debian's cross
#                 compilers, the arm64 libraries beside the machine's own (multiarch) and qemu
#                 to run the arm64 programs the build runs. The test command needs it too.
# Idempotent: a second run does no network work when everything is present.
set -euo pipefail
test_tools=no
cross=""
while [ $# -gt 0 ]; do
  case "$1" in
    --test) test_tools=yes ;;
    --arch) cross="$2"; shift ;;
    *) echo "setup: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
host_arch=$(dpkg --print-architecture)
[ "$cross" != "$host_arch" ] || cross=""
# The test command builds and tries the arm64 binaries on an x86-64 machine.
if [ "$test_tools" = yes ] && [ "$host_arch" = amd64 ]; then cross=arm64; fi
case "${cross:-none}/$host_arch" in
  none/*|arm64/amd64) ;;
  *) echo "setup: cannot cross-build for $cross on $host_arch" >&2; exit 2 ;;
esac

CACHE="${TAVIMORE_CACHE:-$HOME/.cache/tavimore}"
mkdir -p "$CACHE"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

# What building the plug-in, the renderer and the demo needs (the release tree is compiled
# with clang; the demo's editor screenshot runs on a private Xvfb and is taken with xwd;
# ladspa-sdk brings ladspa.h, and analyseplugin and applyplugin to try the LADSPA plug-in).
LIBRARIES=(
  libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libxcomposite-dev libxrender-dev libcurl4-openssl-dev libasound2-dev
  libflac-dev
)
PACKAGES=(
  g++ clang cmake ninja-build pkgconf dpkg-dev ccache
  "${LIBRARIES[@]}" ladspa-sdk
  xvfb xauth x11-utils x11-apps
)

# The test toolchain, only for the test command: test frameworks, the DAW, clang's sanitizer
# runtimes, Japanese glyphs for the about box, the package checks (diffoscope shows where two
# builds of the package differ; debootstrap makes the bare systems the package is installed
# on), what the renderer benchmark measures with, LV2's own tools and hosts (with a JACK server
# for jalv), a mouse for real drags in the LV2 window, and LMMS, a LADSPA host.
# The sanitizer runtime and symbolizer are those of the release's default clang (14 in Debian
# 12, 19 in Debian 13).
default_clang() { apt-cache show --no-all-versions clang 2>/dev/null | sed -n 's/^Depends:.*clang-\([0-9][0-9]*\).*/\1/p' | head -n 1; }
clang_version=""
if [ "$test_tools" = yes ]; then
  clang_version=$(default_clang)
  # A machine whose package lists were never read knows no clang yet.
  [ -n "$clang_version" ] || { $SUDO apt-get update -qq; clang_version=$(default_clang); }
  [ -n "$clang_version" ] || { echo "setup: the package lists name no clang" >&2; exit 1; }
fi
TEST_PACKAGES=(
  "libclang-rt-$clang_version-dev" "llvm-$clang_version"
  libgtest-dev libbenchmark-dev
  fonts-ipafont-gothic python3
  ardour
  lintian man-db diffoscope debootstrap
  sox time
  lv2-dev sordi lilv-utils jalv jackd2
  xdotool
  lmms
)

if [ "$test_tools" = yes ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi
# Cross-building: the cross compilers, the same libraries for arm64 (ladspa.h has no
# architecture), libstdc++ for the arm64 tools the build runs under qemu; the tests make arm64
# systems (binfmt-support registers qemu for their programs).
if [ -n "$cross" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx "$cross"; then
    $SUDO dpkg --add-architecture "$cross"
    $SUDO apt-get update -qq
  fi
  PACKAGES+=("crossbuild-essential-$cross" qemu-user-static "${LIBRARIES[@]/%/:$cross}" "libstdc++6:$cross")
  if [ "$test_tools" = yes ]; then PACKAGES+=(binfmt-support); fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  # Waits while another program holds the package database (bounded against hangs only).
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=3600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# JUCE 8: Debian's source package from the next release, unpacked into the cache, mended by
# the patches in scripts/juce-patches (README, "The framework's mends") and added to the build
# as a subdirectory. An installed JUCE is not used: it would lack the mends.
APT="$CACHE/apt"
mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$CACHE/src"
if ! ls "$CACHE"/src/juce_*.dsc >/dev/null 2>&1; then
  # Follow the machine's own Debian mirror instead of naming one here.
  uri=$("$(dirname "$0")/debian-mirror.sh") || { echo "setup: cannot fetch JUCE" >&2; exit 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$APT/sources.list"
  opts=(-o "Dir::Etc::sourcelist=$APT/sources.list" -o Dir::Etc::sourceparts=/nonexistent
        -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT/cache" -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$CACHE/src" && apt-get "${opts[@]}" source --download-only juce)
fi
dsc=$(ls "$CACHE"/src/juce_*.dsc | head -n 1)
version=$(basename "$dsc" | sed -E 's/^juce_([0-9.]+).*/\1/')
case "$version" in
  8.*) ;;
  *) echo "setup: Debian's juce source is $version; JUCE 8.x is needed" >&2; exit 1 ;;
esac
srcdir="$CACHE/src/juce-$version"
if [ ! -f "$srcdir/.unpacked" ]; then
  rm -rf "$srcdir"
  (cd "$CACHE/src" && dpkg-source -x "$(basename "$dsc")" "juce-$version" >/dev/null)
  touch "$srcdir/.unpacked"
fi
# Each patch once: one that is already in (it reverses cleanly) is skipped, so a tree
# unpacked by an earlier set-up gets the patches added since.
for mend in "$(dirname "$0")"/juce-patches/*.patch; do
  if ! patch -d "$srcdir" -p1 -R --dry-run -f -s <"$mend" >/dev/null 2>&1; then
    patch -d "$srcdir" -p1 -f -s <"$mend" || { echo "setup: $(basename "$mend") does not apply to JUCE $version" >&2; exit 1; }
    echo "setup: JUCE mended: $(basename "$mend")"
  fi
done
echo "$srcdir" > "$CACHE/juce-source"
echo "setup: ready"
