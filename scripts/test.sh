#!/usr/bin/env bash
# The test command: sets up the machine with the whole test toolchain, builds everything and
# runs the whole suite, then the Debian package's checks (installs and removes the package:
# needs root or sudo), the sanitizer builds and the fuzz targets.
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

package_dir="$(mktemp -d)"
trap 'rm -rf "$package_dir"' EXIT
"$TAVIMORE_ROOT/Tests/Package/package_test.sh" "$("$TAVIMORE_ROOT/scripts/package.sh" "$package_dir")" "$TEST_BUILD_DIR"

"$TAVIMORE_ROOT/scripts/sanitizers.sh"
"$TAVIMORE_ROOT/scripts/fuzz.sh" --ci
