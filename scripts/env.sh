# Shared settings for the build and test scripts; sourced, not run.
TAVIMORE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="${TAVIMORE_CACHE:-$HOME/.cache/tavimore}"
# The main command's Release tree (plug-in, renderer, package) and the test command's tree.
BUILD_DIR="${TAVIMORE_BUILD_DIR:-$TAVIMORE_ROOT/build}"
TEST_BUILD_DIR="${TAVIMORE_TEST_BUILD_DIR:-$TAVIMORE_ROOT/build-test}"
TEST_BUILD_TYPE="${TAVIMORE_TEST_BUILD_TYPE:-RelWithDebInfo}"

export CCACHE_DIR="$CACHE/ccache"
export CCACHE_BASEDIR="$TAVIMORE_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# The framework's helper build passes no -j of its own.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

# Configures one tree. Usage: tavimore_configure DIR TYPE [cmake options...]
tavimore_configure()
{
    local dir="$1" type="$2"
    shift 2
    local juce=""
    [ -f "$CACHE/juce-source" ] && juce="$(cat "$CACHE/juce-source")"
    cmake -S "$TAVIMORE_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
          -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
          ${juce:+-DTAVIMORE_JUCE_SOURCE_DIR="$juce"} "$@" >/dev/null
}

# Configures and builds one tree. Usage: tavimore_build DIR TYPE [cmake options...]
tavimore_build()
{
    tavimore_configure "$@"
    cmake --build "$1"
}

# The release tree: only the plug-in and the renderer, optimised, no tests or benchmarks.
# clang compiles the framework faster than gcc, to the same results (the package test compares
# the release build's output with the test build's, bit for bit). The host library goes first:
# the plug-in's copies of the framework modules they share then come from ccache.
# The time written into the binaries is the last commit's (SOURCE_DATE_EPOCH, unless given), so
# the same commit builds the same binaries whenever it is built. Only here: ccache keys its
# direct lookups of every framework file on it (a framework header names __DATE__), so the
# other trees keep hitting across commits.
tavimore_build_release()
(
    if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time="$(git -C "$TAVIMORE_ROOT" log -1 --format=%ct 2>/dev/null)"; then
        export SOURCE_DATE_EPOCH="$commit_time"
    fi
    CC=clang CXX=clang++ tavimore_configure "$BUILD_DIR" Release -DTAVIMORE_BUILD_TESTS=OFF -DTAVIMORE_BUILD_BENCHMARKS=OFF
    cmake --build "$BUILD_DIR" --target tavimore_host
    cmake --build "$BUILD_DIR" --target Tavimore_VST3 Tavimore_LV2 Tavimore_LADSPA tavimore-render
)
