# Shared settings for the build and test scripts; sourced, not run.
TAVIMORE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="${TAVIMORE_CACHE:-$HOME/.cache/tavimore}"
# The machine the release binaries are for, by Debian's name: this one's, or arm64 built on an
# x86-64 machine with the cross compilers (TAVIMORE_ARCH=arm64; scripts/package.sh --arch arm64).
HOST_ARCH="$(dpkg --print-architecture)"
TARGET_ARCH="${TAVIMORE_ARCH:-$HOST_ARCH}"
CROSS_TOOLCHAIN=""
if [ "$TARGET_ARCH" != "$HOST_ARCH" ]; then
    case "$HOST_ARCH/$TARGET_ARCH" in
        amd64/arm64) CROSS_TOOLCHAIN="$TAVIMORE_ROOT/cmake/toolchains/aarch64-linux-gnu.cmake" ;;
        *) echo "cannot build for $TARGET_ARCH on $HOST_ARCH" >&2; exit 1 ;;
    esac
fi
# The main command's Release tree (plug-in, renderer, package; a cross-built one has its own)
# and the test command's tree.
if [ -n "$CROSS_TOOLCHAIN" ]; then
    BUILD_DIR="${TAVIMORE_BUILD_DIR:-$TAVIMORE_ROOT/build-$TARGET_ARCH}"
else
    BUILD_DIR="${TAVIMORE_BUILD_DIR:-$TAVIMORE_ROOT/build}"
fi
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
# the release build's output with the test build's, bit for bit); a cross-built tree uses
# Debian's cross gcc (the arm64 tests compare its output with the x86-64 build's). The host library goes first:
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
    if [ -n "$CROSS_TOOLCHAIN" ]; then
        tavimore_configure "$BUILD_DIR" Release -DTAVIMORE_BUILD_TESTS=OFF -DTAVIMORE_BUILD_BENCHMARKS=OFF \
            -DCMAKE_TOOLCHAIN_FILE="$CROSS_TOOLCHAIN"
    else
        CC=clang CXX=clang++ tavimore_configure "$BUILD_DIR" Release -DTAVIMORE_BUILD_TESTS=OFF -DTAVIMORE_BUILD_BENCHMARKS=OFF
    fi
    cmake --build "$BUILD_DIR" --target tavimore_host
    cmake --build "$BUILD_DIR" --target Tavimore_VST3 Tavimore_LV2 Tavimore_LADSPA tavimore-render
)
