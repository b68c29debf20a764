#!/usr/bin/env bash
# Runs a command while busy processes keep every core of the machine loaded, to check that the
# tests pass on a busy machine too. The busy processes are started here and stopped when the
# command ends, on an interrupt or a termination; should this script be killed outright, each
# of them notices within one turn of its loop and ends by itself. A developer tool, not part of
# CI.
# Usage: scripts/under-load.sh COMMAND [ARGS...]
#   TAVIMORE_LOAD_PROCESSES  number of busy processes (default: the number of cores)
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/under-load.sh COMMAND [ARGS...]" >&2; exit 2; }

count="${TAVIMORE_LOAD_PROCESSES:-$(nproc)}"
case "$count" in
  ''|*[!0-9]*) echo "under-load: TAVIMORE_LOAD_PROCESSES must be a number" >&2; exit 2 ;;
esac

busy=()
command_pid=""
stop_load()
{
    [ ${#busy[@]} -gt 0 ] || return 0
    kill "${busy[@]}" 2>/dev/null || true
    wait "${busy[@]}" 2>/dev/null || true
    echo "under-load: stopped ${#busy[@]} busy processes" >&2
    busy=()
}
# An interrupt or termination of this script ends the command first.
on_signal()
{
    [ -z "$command_pid" ] || kill -TERM "$command_pid" 2>/dev/null || true
    [ -z "$command_pid" ] || wait "$command_pid" 2>/dev/null || true
    exit "$1"
}
trap stop_load EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# Pure shell arithmetic, no child processes; `kill -0` is a builtin that checks this script is
# still there.
parent=$$
for _ in $(seq 1 "$count"); do
    ( trap - INT TERM HUP EXIT; n=0; while kill -0 "$parent" 2>/dev/null; do n=$(( (n + 1) & 65535 )); done ) &
    busy+=($!)
done
echo "under-load: ${#busy[@]} busy processes on $(nproc) cores while running: $*" >&2

# The shell waits for the command in a way a signal can interrupt, so the handlers above run at
# once. The command stays in the terminal's foreground (it may ask for a sudo password, and
# Ctrl-C reaches it and its children); env gives it back the default interrupt handling that
# the shell takes away from a command it does not wait for in the foreground.
env --default-signal=INT,QUIT "$@" <&0 &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=""
exit "$status"
