#!/usr/bin/env bash
# Runs Tavimore inside Ardour 7, headless, and checks its output, saved state and automation.
# Usage: Tests/Ardour/run.sh BUNDLE RENDERER [--vst3 VST3] [--keep]    (details: Tests/Ardour/run.py)
#   BUNDLE is Tavimore.vst3 or Tavimore.lv2; with the LV2, --vst3 names the VST3 the renderer uses.
set -euo pipefail
exec python3 "$(dirname "$0")/run.py" "$@"
