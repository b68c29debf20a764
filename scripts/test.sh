#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$TAVIMORE_ROOT/scripts/setup.sh"
tavimore_build "$BUILD_DIR" "$BUILD_TYPE"
"$TAVIMORE_ROOT/scripts/with-display.sh" ctest --test-dir "$BUILD_DIR" --output-on-failure -j2
"$TAVIMORE_ROOT/scripts/sanitizers.sh"
"$TAVIMORE_ROOT/scripts/fuzz.sh" --ci
