#!/usr/bin/env bash
# Peak memory and wall time of tavimore-render against a plain sox copy of the same file, and a
# batch of files with -j 1 against -j 2. Generates its files in a temporary folder (removed at
# the end) and prints a table.
#
# Usage: Benchmarks/render_bench.sh [--before OLD_BINARY] [--minutes M] [--batch-minutes B] [--reps R]
#   RENDER (default the release tree's build/Tools/Render/tavimore-render) and PLUGIN (default
#   the bundle that tree built) come from the environment. --before adds the same single-file
#   run of an older binary, and checks that both write the same bytes.
# Needs sox and GNU time (/usr/bin/time). Run it under the build lock on a shared machine.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
render="${RENDER:-$root/build/Tools/Render/tavimore-render}"
plugin="${PLUGIN:-$root/build/Source/Tavimore_artefacts/Release/VST3/Tavimore.vst3}"
before=""
minutes=60
batch_minutes=3
batch_files=8
reps=3

while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="$2"; shift 2 ;;
    --minutes) minutes="$2"; shift 2 ;;
    --batch-minutes) batch_minutes="$2"; shift 2 ;;
    --reps) reps="$2"; shift 2 ;;
    *) echo "render_bench: unknown argument $1" >&2; exit 2 ;;
  esac
done

for tool in sox /usr/bin/time "$render"; do
  command -v "$tool" >/dev/null || { echo "render_bench: $tool not found" >&2; exit 1; }
done
[ -d "$plugin" ] || { echo "render_bench: no plug-in bundle at $plugin" >&2; exit 1; }

work="$(mktemp -d /tmp/render-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

echo "Generating a ${minutes}-minute 48 kHz stereo float WAV and $batch_files of ${batch_minutes} minutes in $work ..." >&2
sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/long.wav" synth "$((minutes * 60))" whitenoise vol 0.3 2>/dev/null
mkdir -p "$work/batch"
for i in $(seq 1 "$batch_files"); do
  sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/batch/take$i.wav" synth "$((batch_minutes * 60))" pinknoise vol 0.3 2>/dev/null
done

# Runs a command R times; prints the best wall time (s) and the largest peak RSS (MB).
measure() {
  local best="" rss=0
  for _ in $(seq 1 "$reps"); do
    rm -rf "$work/out" "$work/out.wav" && mkdir -p "$work/out"
    cat "$work/long.wav" "$work"/batch/*.wav >/dev/null  # the same warm cache for everyone
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
    read -r wall kb < "$work/time"
    best="$(awk -v a="$wall" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')"
    rss=$(( kb / 1024 > rss ? kb / 1024 : rss ))
  done
  echo "$best $rss"
}

row() { printf "%-44s %10s %12s %10s\n" "$@"; }

cores="$(nproc)"
echo
echo "tavimore-render benchmark: ${minutes}-min file ($(du -m "$work/long.wav" | cut -f1) MB), best of $reps, $cores cores"
row "run" "wall s" "peak RSS MB" "vs sox"
read -r sox_wall sox_rss < <(measure sox "$work/long.wav" "$work/out.wav")
row "sox copy" "$sox_wall" "$sox_rss" "1.00x"

if [ -n "$before" ]; then
  read -r w r < <(measure "$before" "$work/long.wav" "$work/out.wav" --plugin "$plugin")
  row "renderer before, single file" "$w" "$r" "$(awk -v a="$w" -v b="$sox_wall" 'BEGIN { printf "%.2fx", a / b }')"
  "$before" "$work/long.wav" "$work/before.wav" --plugin "$plugin" >/dev/null 2>&1
fi

read -r w r < <(measure "$render" "$work/long.wav" "$work/out.wav" --plugin "$plugin")
row "renderer, single file" "$w" "$r" "$(awk -v a="$w" -v b="$sox_wall" 'BEGIN { printf "%.2fx", a / b }')"
verdict="$(awk -v a="$w" -v b="$sox_wall" -v m="$r" 'BEGIN { print (a <= 1.15 * b && m <= 64) ? "met" : "NOT met" }')"
echo "goal, at most 1.15 x the sox copy and 64 MB: $verdict"

if [ -n "$before" ]; then
  "$render" "$work/long.wav" "$work/after.wav" --plugin "$plugin" >/dev/null 2>&1
  if cmp -s "$work/before.wav" "$work/after.wav"; then same="yes"; else same="NO"; fi
  rm -f "$work/before.wav" "$work/after.wav"
  echo "before and after write the same bytes: $same"
fi

echo
echo "Batch of $batch_files ${batch_minutes}-minute files ($(du -cm "$work"/batch/*.wav | tail -1 | cut -f1) MB)"
row "run" "wall s" "peak RSS MB" "speed-up"
read -r w1 r1 < <(measure "$render" "$work"/batch/*.wav --out-dir "$work/out" -j 1 --plugin "$plugin")
row "renderer -j 1" "$w1" "$r1" "1.00x"
read -r w2 r2 < <(measure "$render" "$work"/batch/*.wav --out-dir "$work/out" -j 2 --plugin "$plugin")
row "renderer -j 2" "$w2" "$r2" "$(awk -v a="$w1" -v b="$w2" 'BEGIN { printf "%.2fx", a / b }')"
