#!/usr/bin/env bash
# Runs a command with a private virtual X display, for tests that open real windows.
# Usage: scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
  echo "with-display: Xvfb is not installed (run scripts/setup.sh)" >&2
  exit 1
fi

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "with-display: no free display number" >&2; exit 1; }

# -noreset keeps the atoms below alive between clients.
Xvfb "$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done

# Without a window manager these atoms do not exist and the framework's windows fail.
for atom in WM_STATE WM_CHANGE_STATE WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING \
            _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
  DISPLAY="$display" xprop -root -f "$atom" 32c -set "$atom" 0
done

DISPLAY="$display" "$@"
