#!/usr/bin/env bash
# Builds the Release tree with the benchmarks, runs them and prints the summary table.
# Usage: scripts/bench.sh [REPETITIONS]   (default 10; the table shows medians)
# Settings: TAVIMORE_BENCH_DIR (default build-bench/), TAVIMORE_BENCH_MIN_TIME (seconds per
# run, default 0.5). Builds and runs take /tmp/tavimore-build.lock so that they neither wait
# on nor disturb other builds on the machine.
set -euo pipefail
source "$(dirname "$0")/env.sh"

repetitions="${1:-10}"
dir="${TAVIMORE_BENCH_DIR:-$TAVIMORE_ROOT/build-bench}"
min_time="${TAVIMORE_BENCH_MIN_TIME:-0.5}"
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
echo "bench: opening the editor first in fresh processes, at 1x and 2x (log in $results/first-open.log)"
for scale in 1 2; do
    flock "$lock" "$TAVIMORE_ROOT/scripts/with-display.sh" "$dir/Benchmarks/TavimoreBenchmarks" --first-open=$scale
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
grep '^first open' "$results/first-open.log" | sed 's/^/- /' || true
