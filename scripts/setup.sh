#!/usr/bin/env bash
# Installs what the build and tests need, fetches JUCE 8 and installs it into the cache.
# Idempotent: a second run does no network work when everything is present.
set -euo pipefail

CACHE="${TAVIMORE_CACHE:-$HOME/.cache/tavimore}"
mkdir -p "$CACHE"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  g++ clang cmake ninja-build pkgconf dpkg-dev ccache
  libgtest-dev libbenchmark-dev
  libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libxcomposite-dev libxrender-dev libcurl4-openssl-dev libasound2-dev
  libflac-dev
  xvfb xauth x11-utils x11-apps fonts-ipafont-gothic
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# JUCE 8: an installed one wins; otherwise Debian's source package from the next release.
JUCE_PREFIX="$CACHE/juce-install"
if [ -f "$JUCE_PREFIX/.complete" ]; then
  :
elif [ -n "$(ls -d /usr/lib/cmake/JUCE-8* /usr/local/lib/cmake/JUCE-8* 2>/dev/null)" ]; then
  JUCE_PREFIX=""
else
  APT="$CACHE/apt"
  mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$CACHE/src"
  # Follow the machine's own Debian mirror instead of naming one here.
  uri=$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
        | grep -v -- '-security' | grep -oE 'https?://[^ ]+/debian/?' | head -n 1 || true)
  [ -n "$uri" ] || { echo "setup: no Debian archive address found in the apt sources" >&2; exit 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${uri%/} trixie main" > "$APT/sources.list"
  opts=(-o "Dir::Etc::sourcelist=$APT/sources.list" -o Dir::Etc::sourceparts=/nonexistent
        -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT/cache" -o APT::Sandbox::User=root)
  if ! ls "$CACHE"/src/juce_*.dsc >/dev/null 2>&1; then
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
  [ -d "$srcdir" ] || (cd "$CACHE/src" && dpkg-source -x "$(basename "$dsc")" "juce-$version")
  echo "setup: building and installing JUCE $version into $JUCE_PREFIX"
  rm -rf "$CACHE/juce-build" "$JUCE_PREFIX"
  cmake -S "$srcdir" -B "$CACHE/juce-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$JUCE_PREFIX" -DJUCE_BUILD_EXTRAS=OFF -DJUCE_BUILD_EXAMPLES=OFF
  CMAKE_BUILD_PARALLEL_LEVEL=2 cmake --build "$CACHE/juce-build" --target install
  touch "$JUCE_PREFIX/.complete"
fi
echo "$JUCE_PREFIX" > "$CACHE/juce-prefix"
echo "setup: ready (JUCE at ${JUCE_PREFIX:-system})"
