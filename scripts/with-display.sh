#!/usr/bin/env bash
# Runs a command with a private virtual X display, for tests that open real windows.
# Usage: scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
  echo "with-display: Xvfb is not installed (run scripts/setup.sh)" >&2
  exit 1
fi

# Xvfb picks a free display number itself and reports it on a pipe once it accepts
# connections: no race with other displays started at the same time, and no waiting for a
# fixed time. -noreset keeps the atoms below alive between clients.
work="$(mktemp -d)"
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
number=""
read -r number <"$work/display" || true
[ -n "$number" ] || { echo "with-display: Xvfb did not start" >&2; exit 1; }
display=":$number"

# Without a window manager these atoms do not exist and the framework's windows fail.
for atom in WM_STATE WM_CHANGE_STATE WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING \
            _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
  DISPLAY="$display" xprop -root -f "$atom" 32c -set "$atom" 0
done

DISPLAY="$display" "$@"
