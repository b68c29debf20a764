#!/usr/bin/env bash
# One shipped binary, as the dynamic loader sees it: the shared libraries it names (NEEDED) are
# only ones every current distribution has under the same name, and the symbols it defines in
# its dynamic symbol table are exactly its entry points (none for a program).
# Usage: Tests/Portable/portable_binary_test.sh [--windowless] BINARY [ENTRY_POINT...]
#   --windowless  a binary without a window (the LADSPA): it names no font library either
set -euo pipefail
windowless=no
if [ "$1" = "--windowless" ]; then windowless=yes; shift; fi
binary="$1"
shift
failures=0
fail() { echo "portable binary test FAILED: $*" >&2; failures=$((failures + 1)); }

allowed="libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libatomic.so.1 ld-linux-x86-64.so.2"
[ "$windowless" = yes ] || allowed+=" libfreetype.so.6 libfontconfig.so.1"
needed=$(readelf -dW "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
echo "NEEDED: $(echo $needed)"
for library in $needed; do
    grep -qw -- "$library" <<<"$allowed" || fail "$binary needs $library"
done

# readelf --dyn-syms: Num, Value, Size, Type, Bind, Vis, Ndx, Name; a defined symbol has a
# section index, an imported one UND. Version suffixes (name@VERSION) are not part of the name.
# A program's copies of libraries' data (stdout, a type's vtable: R_X86_64_COPY relocations) are
# not exports: the libraries' own symbols, placed in the program.
copied=$(readelf -rW "$binary" | awk '$3 == "R_X86_64_COPY" { sub(/@.*/, "", $5); print $5 }' | LC_ALL=C sort -u)
defined=$(readelf --dyn-syms -W "$binary" | awk 'NR > 3 && $7 != "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' \
          | LC_ALL=C sort -u | comm -23 - <(echo "$copied" | sed '/^$/d'))
expected=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort -u)
echo "defined dynamic symbols: $(echo $defined)"
[ "$defined" = "$expected" ] || fail "$binary exports [$(echo $defined)], not [$(echo $expected)]"

[ "$failures" -eq 0 ] && echo "portable binary: $binary"
[ "$failures" -eq 0 ]
