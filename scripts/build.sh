#!/usr/bin/env bash
# The main command: sets up the machine for building, builds the release plug-ins and renderer,
# installs the stripped Tavimore.vst3 into ~/.vst3, Tavimore.lv2 into ~/.lv2 and the LADSPA
# Tavimore.so into ~/.ladspa, and renders
# the demo into ./demo (input, output, report, vectorscope and a screenshot of the editor). The
# test toolchain is not installed; scripts/test.sh does that.
set -euo pipefail
start=$SECONDS
source "$(dirname "$0")/env.sh"
"$TAVIMORE_ROOT/scripts/setup.sh"
tavimore_build_release

# The install rules strip the bundles (symbols go to $BUILD_DIR/debug); a stage in the build
# tree, then each bundle (and the LADSPA binary) moves into place whole.
stage="$BUILD_DIR/user-install"
rm -rf "$stage"
cmake --install "$BUILD_DIR" --component plugin --prefix "$stage" >/dev/null
cmake --install "$BUILD_DIR" --component renderer --prefix "$stage" >/dev/null
echo "Sizes, stripped:"
"$TAVIMORE_ROOT/scripts/binary-sizes.sh" "$stage" | sed 's/^/  /'
for bundle in vst3/Tavimore.vst3 lv2/Tavimore.lv2 ladspa/Tavimore.so; do
    folder="$HOME/.$(dirname "$bundle")"
    mkdir -p "$folder"
    rm -rf "${folder:?}/$(basename "$bundle")"
    mv "$stage/lib/$bundle" "$folder/"
done
rm -rf "$stage"
echo "Installed: $HOME/.vst3/Tavimore.vst3 (plug-in; symbols in $BUILD_DIR/debug)"
echo "           $HOME/.lv2/Tavimore.lv2 (plug-in and window)"
echo "           $HOME/.ladspa/Tavimore.so (LADSPA plug-in; LMMS and Hydrogen find it with LADSPA_PATH=~/.ladspa)"
echo "Renderer:  $BUILD_DIR/Tools/Render/tavimore-render"

cd "$TAVIMORE_ROOT"
"$TAVIMORE_ROOT/scripts/with-display.sh" "$BUILD_DIR/Tools/Render/tavimore-render"
elapsed=$((SECONDS - start))
echo "build: done in $((elapsed / 60)) min $((elapsed % 60)) s"
