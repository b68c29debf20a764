#!/usr/bin/env bash
# Builds the tests with clang under the sanitizers and runs them. Any finding stops the program
# that made it and fails the run.
#
#   address  AddressSanitizer + UndefinedBehaviorSanitizer, tree build-asan: the signal core,
#            the in-process suite (processor, state, editor, update check), the stress tests,
#            the LADSPA binary through its C interface, the VST3 binary's saved state through its
#            bare interfaces and the replay of the fuzz corpora (the LV2, LADSPA and VST3 call
#            sequences included). The tree also carries libFuzzer's coverage
#            instrumentation, so scripts/fuzz.sh builds its targets in it without a third tree.
#   thread   ThreadSanitizer, tree build-tsan: the stress tests and every test of the
#            in-process suite that starts a thread (each editor starts an update check).
#   host     The tests that load the built bundle through VST3 hosting (the hundred loads
#            among them), under AddressSanitizer in build-asan. Not run by CI: the instrumented
#            host library takes more build time than the CI budget has; see docs/reliability.md.
#
# Usage: scripts/sanitizers.sh [address] [thread] [host]      (default: address thread)
# Build trees: TAVIMORE_ASAN_DIR (default build-asan/), TAVIMORE_TSAN_DIR (default build-tsan/).
# The build takes no lock; wrap the call in flock when other builds share the machine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

ASAN_DIR="${TAVIMORE_ASAN_DIR:-$TAVIMORE_ROOT/build-asan}"
TSAN_DIR="${TAVIMORE_TSAN_DIR:-$TAVIMORE_ROOT/build-tsan}"

# Configures a checked tree with clang: DIR, then cmake options.
tavimore_checked_configure()
{
    local dir="$1"
    shift
    local juce=""
    [ -f "$CACHE/juce-source" ] && juce="$(cat "$CACHE/juce-source")"
    CC=clang CXX=clang++ cmake -S "$TAVIMORE_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        ${juce:+-DTAVIMORE_JUCE_SOURCE_DIR="$juce"} -DTAVIMORE_COPY_PLUGIN=OFF "$@" >/dev/null
}

# What the checks do on a finding: report with a stack and stop. Leaks are findings too.
symbolizer="$(command -v llvm-symbolizer || true)"
[ -n "$symbolizer" ] || symbolizer="$(ls /usr/lib/llvm-*/bin/llvm-symbolizer 2>/dev/null | sort -V | tail -n 1)"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
if [ -n "$symbolizer" ]; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer" UBSAN_SYMBOLIZER_PATH="$symbolizer" TSAN_SYMBOLIZER_PATH="$symbolizer"
fi

# Sourced by scripts/fuzz.sh for the settings above.
if [[ "${BASH_SOURCE[0]}" != "$0" ]]; then return 0; fi

# The in-process tests that start threads: an audio thread, or an editor (each starts an
# update check).
THREADED_TESTS="Processor.AmountChangeInsideABlockTakesEffectFromThatFrame"
THREADED_TESTS+=":Editor.*:EditorLanguage.*:UpdateCheck.*:UpdateDialog.*:AboutBox.*"

# Runs one test program quietly; prints its output and fails when it fails.
run()
{
    local name log start
    name="$(basename "$1")"
    log="$(mktemp)"
    start=$SECONDS
    if "$@" >"$log" 2>&1; then
        echo "sanitizers: $name passed ($((SECONDS - start)) s)"
        rm -f "$log"
    else
        cat "$log"
        echo "sanitizers: $name FAILED" >&2
        rm -f "$log"
        return 1
    fi
}

# Inside the virtual display: the programs of one step.
if [ "${1:-}" = "--run" ]; then
    case "$2" in
        address)
            run "$ASAN_DIR/Tests/TavimoreDspTests"
            run "$ASAN_DIR/Tests/TavimoreTests"
            run "$ASAN_DIR/Tests/TavimoreStressTests"
            run "$ASAN_DIR/Tests/TavimoreLadspaTests"
            run "$ASAN_DIR/Tests/TavimoreVst3BareTests"
            run "$ASAN_DIR/Tests/Fuzz/TavimoreStateReplay" "$TAVIMORE_ROOT/Tests/Fuzz/corpus/state"
            run "$ASAN_DIR/Tests/Fuzz/TavimoreSignalReplay" "$TAVIMORE_ROOT/Tests/Fuzz/corpus/signal"
            run "$ASAN_DIR/Tests/Fuzz/TavimoreLv2Replay" "$TAVIMORE_ROOT/Tests/Fuzz/corpus/lv2"
            run "$ASAN_DIR/Tests/Fuzz/TavimoreLadspaReplay" "$TAVIMORE_ROOT/Tests/Fuzz/corpus/ladspa"
            run "$ASAN_DIR/Tests/Fuzz/TavimoreVst3Replay" "$TAVIMORE_ROOT/Tests/Fuzz/corpus/vst3"
            ;;
        thread)
            run "$TSAN_DIR/Tests/TavimoreStressTests"
            run "$TSAN_DIR/Tests/TavimoreTests" --gtest_filter="$THREADED_TESTS"
            ;;
        host)
            run "$ASAN_DIR/Tests/TavimoreHostTests"
            ;;
    esac
    exit 0
fi

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(address thread)
"$TAVIMORE_ROOT/scripts/setup.sh" --test

for step in "${steps[@]}"; do
    start=$SECONDS
    case "$step" in
        address)
            tavimore_checked_configure "$ASAN_DIR" -DTAVIMORE_SANITIZER=address -DTAVIMORE_BUILD_FUZZERS=ON
            cmake --build "$ASAN_DIR" --target TavimoreDspTests TavimoreTests TavimoreStressTests \
                  TavimoreLadspaTests TavimoreVst3BareTests TavimoreStateReplay TavimoreSignalReplay \
                  TavimoreLv2Replay TavimoreLadspaReplay TavimoreVst3Replay
            ;;
        thread)
            tavimore_checked_configure "$TSAN_DIR" -DTAVIMORE_SANITIZER=thread
            cmake --build "$TSAN_DIR" --target TavimoreTests TavimoreStressTests
            ;;
        host)
            tavimore_checked_configure "$ASAN_DIR" -DTAVIMORE_SANITIZER=address -DTAVIMORE_BUILD_FUZZERS=ON
            cmake --build "$ASAN_DIR" --target TavimoreHostTests
            ;;
        *)
            echo "sanitizers: unknown step '$step' (address, thread or host)" >&2
            exit 2
            ;;
    esac
    echo "sanitizers: $step built ($((SECONDS - start)) s)"
    start=$SECONDS
    "$TAVIMORE_ROOT/scripts/with-display.sh" "$0" --run "$step"
    echo "sanitizers: $step clean ($((SECONDS - start)) s)"
done
