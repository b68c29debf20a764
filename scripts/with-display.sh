#!/usr/bin/env bash
# Runs a command with a private virtual X display, for tests that open real windows.
# Usage: scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
  echo "with-display: Xvfb is not installed (run scripts/setup.sh)" >&2
  exit 1
fi

# Display numbers from 90 up: a program run without DISPLAY (the Ardour test, the renderer)
# falls back to :0 in the framework, and must not find one of these there. Xvfb takes the
# number's lock itself, so of two runs trying the same number at once one gets it and the
# other moves on; it reports on a pipe once it accepts connections, and the pipe closes
# unwritten when it cannot have the number. -noreset keeps the atoms below alive between
# clients.
work="$(mktemp -d)"
xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }; rm -rf "$work"' EXIT
display=""
for n in $(seq 90 190); do
  [ ! -e "/tmp/.X$n-lock" ] || continue
  rm -f "$work/ready"
  mkfifo "$work/ready"
  Xvfb ":$n" -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/ready" >/dev/null 2>&1 &
  xvfb_pid=$!
  reported=""
  read -r reported <"$work/ready" || true
  if [ "$reported" = "$n" ]; then display=":$n"; break; fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display" ] || { echo "with-display: no display could be started" >&2; exit 1; }

# Without a window manager these atoms do not exist and the framework's windows fail.
for atom in WM_STATE WM_CHANGE_STATE WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING \
            _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
  DISPLAY="$display" xprop -root -f "$atom" 32c -set "$atom" 0
done

# The editor takes the desktop's scale from these where a host gives none; the private display
# has none of its own, and the caller's session must not lend it one.
unset GDK_SCALE QT_SCALE_FACTOR
DISPLAY="$display" "$@"
