#!/usr/bin/env bash
# Builds the Release tree with the benchmarks, runs them and prints the summary table.
# Usage: scripts/bench.sh [REPETITIONS]   (default 10; the table shows medians)
# Settings: TAVIMORE_BENCH_DIR (default build-bench/), TAVIMORE_BENCH_MIN_TIME (seconds per
# run, default 0.5), TAVIMORE_FIRST_OPEN_RUNS (fresh processes per first-opening figure, default
# 5). Builds and runs take /tmp/tavimore-build.lock so that they neither wait
# on nor disturb other builds on the machine.
set -euo pipefail
source "$(dirname "$0")/env.sh"

repetitions="${1:-10}"
dir="${TAVIMORE_BENCH_DIR:-$TAVIMORE_ROOT/build-bench}"
min_time="${TAVIMORE_BENCH_MIN_TIME:-0.5}"
first_open_runs="${TAVIMORE_FIRST_OPEN_RUNS:-5}"
lock=/tmp/tavimore-build.lock
results="$dir/bench-results"

"$TAVIMORE_ROOT/scripts/setup.sh" --test
flock "$lock" bash -c "source '$TAVIMORE_ROOT/scripts/env.sh'; tavimore_build '$dir' Release \
    -DTAVIMORE_BUILD_BENCHMARKS=ON -DTAVIMORE_BUILD_TESTS=OFF -DTAVIMORE_COPY_PLUGIN=OFF"
mkdir -p "$results"

args=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true
      --benchmark_min_time="$min_time" --benchmark_out_format=json)

# The editor needs a display; the signal benchmarks do not mind one. The programs' own
# output goes to logs next to the JSON.
echo "bench: running the processor benchmarks ($repetitions repetitions; log in $results/processor.log)"
flock "$lock" "$TAVIMORE_ROOT/scripts/with-display.sh" "$dir/Benchmarks/TavimoreBenchmarks" \
    "${args[@]}" --benchmark_out="$results/processor.json" >"$results/processor.log" 2>&1
# Each first opening in a process of its own, the editor's and the floor's (an empty window of
# the same size) taking turns, so that both see the same load.
echo "bench: opening the editor first in $first_open_runs fresh processes each at 1x and 2x, against an empty window (log in $results/first-open.log)"
for scale in 1 2; do
    for _ in $(seq 1 "$first_open_runs"); do
        flock "$lock" "$TAVIMORE_ROOT/scripts/with-display.sh" "$dir/Benchmarks/TavimoreBenchmarks" --first-open=$scale
        flock "$lock" "$TAVIMORE_ROOT/scripts/with-display.sh" "$dir/Benchmarks/TavimoreBenchmarks" --empty-window=$scale
    done
done >"$results/first-open.log" 2>&1
echo "bench: running the JUCE alternative (log in $results/alternative.log)"
flock "$lock" "$dir/Benchmarks/TavimoreJuceAlternativeBenchmarks" \
    "${args[@]}" --benchmark_out="$results/alternative.json" >"$results/alternative.log" 2>&1

flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$dir/CMakeCache.txt")
echo
echo "## Tavimore benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "- Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
echo "- Compiler: $(c++ --version | head -n 1)"
echo "- Flags: $flags -ffp-contract=off -fno-fast-math (Release, x86-64 baseline, no -march)"
echo
python3 "$TAVIMORE_ROOT/Benchmarks/summarise.py" "$results/processor.json" "$results/alternative.json"
echo
echo
python3 "$TAVIMORE_ROOT/Benchmarks/summarise.py" --first-open "$results/first-open.log"
