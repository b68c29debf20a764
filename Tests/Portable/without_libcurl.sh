#!/usr/bin/env bash
# Runs a command on this machine as if libcurl were not installed: in a mount namespace of its
# own (the machine's files are untouched), every libcurl the dynamic loader could open is
# covered by an empty file, which no dlopen accepts. TAVIMORE_TEST_WITHOUT_LIBCURL=1 tells the
# command so.
# Usage: Tests/Portable/without_libcurl.sh COMMAND [ARGS...]
set -euo pipefail
if [ "${TAVIMORE_LIBCURL_HIDDEN:-}" != 1 ]; then
    as_root=()
    [ "$(id -u)" = 0 ] || as_root=(--map-root-user)
    exec unshare "${as_root[@]}" --mount --propagation private env TAVIMORE_LIBCURL_HIDDEN=1 "$0" "$@"
fi
empty="$(mktemp)"
trap 'rm -f "$empty"' EXIT
# Every file named libcurl* the loader's cache or the usual folders know, each covered once.
files=$( { ldconfig -p | awk '/libcurl/ { print $NF }'; ls -d /usr/lib/"$(gcc -dumpmachine)"/libcurl*.so* /lib/"$(gcc -dumpmachine)"/libcurl*.so* 2>/dev/null || true; } \
        | xargs -r realpath -e 2>/dev/null | sort -u)
for f in $files; do
    mount --bind "$empty" "$f"
done
echo "without libcurl: covered $(echo $files)"
TAVIMORE_TEST_WITHOUT_LIBCURL=1 "$@"
