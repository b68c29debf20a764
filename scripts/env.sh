# Shared settings for the build and test scripts; sourced, not run.
TAVIMORE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="${TAVIMORE_CACHE:-$HOME/.cache/tavimore}"
BUILD_DIR="${TAVIMORE_BUILD_DIR:-$TAVIMORE_ROOT/build}"
BUILD_TYPE="${TAVIMORE_BUILD_TYPE:-RelWithDebInfo}"

export CCACHE_DIR="$CACHE/ccache"
export CCACHE_BASEDIR="$TAVIMORE_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# The framework's helper build passes no -j of its own.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

# Configures and builds one tree. Usage: tavimore_build DIR TYPE [cmake options...]
tavimore_build()
{
    local dir="$1" type="$2"
    shift 2
    local juce=""
    [ -f "$CACHE/juce-source" ] && juce="$(cat "$CACHE/juce-source")"
    cmake -S "$TAVIMORE_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
          -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
          ${juce:+-DTAVIMORE_JUCE_SOURCE_DIR="$juce"} "$@" >/dev/null
    cmake --build "$dir"
}
