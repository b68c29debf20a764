#!/usr/bin/env bash
# Sets up the machine, builds Tavimore.vst3 and installs it into ~/.vst3.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$TAVIMORE_ROOT/scripts/setup.sh"
tavimore_build "$BUILD_DIR" "$BUILD_TYPE"
echo "Installed: $HOME/.vst3/Tavimore.vst3"
