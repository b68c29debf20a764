#!/usr/bin/env bash
# Runs the libFuzzer targets, built with AddressSanitizer, UndefinedBehaviorSanitizer and
# coverage in build-asan (the tree scripts/sanitizers.sh uses):
#   state   arbitrary bytes as a saved state (Tests/Fuzz/StateFuzzer.cpp)
#   signal  arbitrary audio, rates, amounts and switching through CDSP and the processor
#           (Tests/Fuzz/SignalFuzzer.cpp)
#   lv2     host call sequences on the built LV2 binary (Tests/Fuzz/Lv2CallFuzzer.cpp)
#   ladspa  host call sequences on the built LADSPA binary (Tests/Fuzz/LadspaCallFuzzer.cpp)
#   vst3    host call sequences on the built VST3 through its bare interfaces
#           (Tests/Fuzz/Vst3CallFuzzer.cpp)
#
# Usage:
#   scripts/fuzz.sh --ci                       every target for TAVIMORE_FUZZ_SECONDS (default
#                                              60) from the seed corpus; what the run finds
#                                              beyond the seeds is thrown away
#   scripts/fuzz.sh [TARGET|all] [SECONDS]     longer runs, one target after the other
#                                              (default all, 1800 s each); the corpus grows in
#                                              build-asan/fuzz/TARGET/corpus across runs
#   scripts/fuzz.sh --merge [TARGET|all]       adds the inputs of the longer runs that reach
#                                              new code to Tests/Fuzz/corpus/TARGET, minimised
#   scripts/fuzz.sh --build [TARGET|all]       only builds the programs
#
# Each mode first configures build-asan and builds the programs it runs (which relinks the
# plug-ins), unless TAVIMORE_FUZZ_BUILD=0: then it runs what --build built. So on a machine
# whose builds take turns under a lock, the lock need not be held for a long run:
#   flock LOCK scripts/fuzz.sh --build lv2 && TAVIMORE_FUZZ_BUILD=0 nice -n 19 scripts/fuzz.sh lv2 1800
#
# A crash, a leak, an input that takes over 10 s or a broken invariant stops the run and fails
# it; the input is kept as build-asan/fuzz/TARGET/crash-* (leak-*, timeout-*). Replay it with
#   build-asan/Tests/Fuzz/Tavimore<Target>Fuzzer FILE
# (TAVIMORE_FUZZ_TRACE=1 makes the lv2 and ladspa targets print the calls they make.)
# The build takes no lock. On a shared machine run long sessions under nice -n 19.
set -euo pipefail
source "$(dirname "$0")/sanitizers.sh"

mode=run
case "${1:-}" in
    --ci) mode=ci; shift ;;
    --merge) mode=merge; shift ;;
    --build) mode=build; shift ;;
esac

# Every target, in the order "all" runs them. A target NAME is the program TavimoreNameFuzzer
# (built by Tests/Fuzz/CMakeLists.txt) with its seeds in Tests/Fuzz/corpus/NAME; a new one
# needs its name here and its own options below.
ALL_TARGETS=(state signal lv2 ladspa vst3)

# The libFuzzer options of each target.
target_options()
{
    case "$1" in
        state)  echo "-max_len=4096 -dict=$TAVIMORE_ROOT/Tests/Fuzz/state.dict" ;;
        signal) echo "-max_len=8192" ;;
        lv2|ladspa|vst3) echo "-max_len=4096" ;;
    esac
}

which="${1:-all}"
seconds="${2:-1800}"
[ "$mode" != ci ] || seconds="${TAVIMORE_FUZZ_SECONDS:-60}"
if [ "$which" = all ]; then
    targets=("${ALL_TARGETS[@]}")
elif [[ " ${ALL_TARGETS[*]} " == *" $which "* ]]; then
    targets=("$which")
else
    echo "fuzz: unknown target '$which' (${ALL_TARGETS[*]} or all)" >&2
    exit 2
fi

binary() { echo "$ASAN_DIR/Tests/Fuzz/Tavimore${1^}Fuzzer"; }

if [ "$mode" = build ] || [ "${TAVIMORE_FUZZ_BUILD:-1}" != 0 ]; then
    "$TAVIMORE_ROOT/scripts/setup.sh" --test >/dev/null
    tavimore_checked_configure "$ASAN_DIR" -DTAVIMORE_SANITIZER=address -DTAVIMORE_BUILD_FUZZERS=ON
    programs=()
    for target in "${targets[@]}"; do programs+=("$(basename "$(binary "$target")")"); done
    cmake --build "$ASAN_DIR" --target "${programs[@]}"
fi
[ "$mode" != build ] || exit 0
for target in "${targets[@]}"; do
    [ -x "$(binary "$target")" ] || { echo "fuzz: $(binary "$target") is not built (scripts/fuzz.sh --build)" >&2; exit 1; }
done

# An input that takes more than 10 s is a finding (a parse without end). The slowest input of a
# run takes well under a second, so a loaded machine stays far below the bound.
options()
{
    echo "-timeout=10 -rss_limit_mb=2048 -print_final_stats=1"
    target_options "$1"
}

count() { find "$@" -maxdepth 1 -type f | wc -l; }

for target in "${targets[@]}"; do
    seeds="$TAVIMORE_ROOT/Tests/Fuzz/corpus/$target"
    work="$ASAN_DIR/fuzz/$target"
    mkdir -p "$work/corpus"

    if [ "$mode" = merge ]; then
        before=$(count "$seeds")
        # shellcheck disable=SC2046
        "$(binary "$target")" -merge=1 $(options "$target") "$seeds" "$work/corpus" >"$work/merge.log" 2>&1
        echo "fuzz: $target: seed corpus $before -> $(count "$seeds") inputs"
        continue
    fi

    corpus="$work/corpus"
    seed=()
    if [ "$mode" = ci ]; then
        corpus="$(mktemp -d)"
        # A fixed seed makes CI's short runs explore the same way every time.
        seed=(-seed=1)
    fi

    log="$work/fuzz.log"
    echo "fuzz: $target for $seconds s (log in $log)"
    status=0
    # shellcheck disable=SC2046
    "$(binary "$target")" $(options "$target") "${seed[@]}" -max_total_time="$seconds" -artifact_prefix="$work/" \
        "$corpus" "$seeds" >"$log" 2>&1 || status=$?

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    size=$(( $(count "$corpus") + $(count "$seeds") ))
    coverage=$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*\(cov: [0-9]* ft: [0-9]*\).*/\1/p' "$log" | tail -n 1)
    [ "$mode" != ci ] || rm -rf "$corpus"

    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "fuzz: $target FAILED after ${runs:-?} runs; the input is in $work/" >&2
        exit 1
    fi
    echo "fuzz: $target: ${runs:-?} runs in $seconds s (${rate:-?}/s), ${coverage:-cov: ?}, corpus $size inputs, no finding"
done
