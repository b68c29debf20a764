#!/usr/bin/env bash
# The test command: sets up the machine with the whole test toolchain, builds everything and
# runs the whole suite, then the Debian package's checks (built twice and compared with the
# portable archive; installs and removes the package: needs root or sudo), the package and the
# archive on bare Debian 12, 13 and testing systems (chroots: needs root), the arm64 package and
# archive (cross-built twice and compared, then run through qemu against the x86-64 ones and on
# bare arm64 Debian 12 and 13 systems), the sanitizer builds and the fuzz targets.
# Usage: scripts/test.sh [--under-load]
#   --under-load  the same, while busy processes keep every core loaded (scripts/under-load.sh);
#                 a developer check that nothing depends on the machine's speed, not part of CI
set -euo pipefail
if [ "${1:-}" = "--under-load" ]; then
  shift
  exec "$(dirname "$0")/under-load.sh" "$0" "$@"
fi
source "$(dirname "$0")/env.sh"
"$TAVIMORE_ROOT/scripts/setup.sh" --test
tavimore_build "$TEST_BUILD_DIR" "$TEST_BUILD_TYPE"
"$TAVIMORE_ROOT/scripts/with-display.sh" ctest --test-dir "$TEST_BUILD_DIR" --output-on-failure -j2

# The package, built in two fresh copies of the tree, must come out the same; the package's
# checks then take the first copy's package instead of building it a third time (they run even
# when the two differ, and the command fails afterwards).
package_dir="$(mktemp -d)"
trap 'rm -rf "$package_dir"' EXIT
reproducible=yes
"$TAVIMORE_ROOT/Tests/Package/reproducible_test.sh" "$package_dir" || reproducible=no
"$TAVIMORE_ROOT/Tests/Package/package_test.sh" "$package_dir"/tavimore_*.deb "$TEST_BUILD_DIR"
# The same package and the portable archive on bare Debian 12, 13 and testing systems (kept in
# the cache folder between runs).
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
$SUDO env TAVIMORE_CACHE="$CACHE" "$TAVIMORE_ROOT/Tests/Package/distributions_test.sh" "$package_dir"/tavimore_*.deb "$package_dir"/tavimore-*.tar.gz "$TEST_BUILD_DIR"
[ "$reproducible" = yes ] || { echo "test: the package does not build reproducibly (see above)" >&2; exit 1; }

# The arm64 package and archive, cross-built on this x86-64 machine.
if [ "$HOST_ARCH" = amd64 ]; then
    mkdir -p "$package_dir/arm64"
    "$TAVIMORE_ROOT/Tests/Package/reproducible_test.sh" --arch arm64 "$package_dir/arm64"
    $SUDO env TAVIMORE_CACHE="$CACHE" "$TAVIMORE_ROOT/Tests/Package/arm64_test.sh" "$package_dir"/arm64/tavimore_*.deb \
        "$package_dir"/arm64/tavimore-*.tar.gz "$package_dir"/tavimore_*_amd64.deb "$TEST_BUILD_DIR"
fi

"$TAVIMORE_ROOT/scripts/sanitizers.sh"
"$TAVIMORE_ROOT/scripts/fuzz.sh" --ci
