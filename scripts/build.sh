#!/usr/bin/env bash
# Sets up the machine, builds Tavimore.vst3, installs it into ~/.vst3 and renders the demo
# into ./demo (input, output, report, vectorscope and a screenshot of the editor).
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$TAVIMORE_ROOT/scripts/setup.sh"
tavimore_build "$BUILD_DIR" "$BUILD_TYPE"
echo "Installed: $HOME/.vst3/Tavimore.vst3"
echo "Renderer:  $BUILD_DIR/Tools/Render/tavimore-render"
cd "$TAVIMORE_ROOT"
"$TAVIMORE_ROOT/scripts/with-display.sh" "$BUILD_DIR/Tools/Render/tavimore-render"
