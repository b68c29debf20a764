#!/usr/bin/env bash
# Runs Tavimore inside Ardour 7, headless, and checks its output, saved state and automation.
# Usage: Tests/Ardour/run.sh BUNDLE RENDERER [--keep]    (details: Tests/Ardour/run.py)
set -euo pipefail
exec python3 "$(dirname "$0")/run.py" "$@"
