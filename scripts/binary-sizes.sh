#!/usr/bin/env bash
# Prints the size of each shipped binary under an install prefix (stripped, as the install rules
# leave them) next to its limit in packaging/size-limits, and, when given, the package's
# Installed-Size next to its own.
# Usage: scripts/binary-sizes.sh [--check] PREFIX [INSTALLED_SIZE_KIB]
#   --check  fails when a binary is missing or one of the figures is over its limit, naming it
set -euo pipefail
check=no
if [ "${1:-}" = "--check" ]; then check=yes; shift; fi
prefix="$1"
installed_kib="${2:-}"
limits="$(cd "$(dirname "$0")/.." && pwd)/packaging/size-limits"
failures=0
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1000000 }'; }
# Prints one figure against its limit; over the limit counts as a failure.
report() {
    local what="$1" size="$2" limit="$3" unit="$4" verdict=""
    if [ "$size" -gt "$limit" ]; then
        verdict="  OVER THE LIMIT"
        failures=$((failures + 1))
    fi
    if [ "$unit" = KiB ]; then
        printf '%-56s %10s KiB   (%s; limit %s)%s\n' "$what" "$size" "$(mb $((size * 1024)))" "$(mb $((limit * 1024)))" "$verdict"
    else
        printf '%-56s %10s bytes (%s; limit %s)%s\n' "$what" "$size" "$(mb "$size")" "$(mb "$limit")" "$verdict"
    fi
}
while read -r path limit _; do
    case "$path" in
        "" | "#"*) ;;
        installed-size) [ -z "$installed_kib" ] || report "the package, installed (Installed-Size)" "$installed_kib" "$limit" KiB ;;
        *)  # A * stands for the machine's part of a name (the VST3 bundle's x86_64-linux).
            file=$(compgen -G "$prefix/$path" | head -n 1 || true)
            if [ -n "$file" ] && [ -f "$file" ]; then
                report "${file#"$prefix"/}" "$(stat -c %s "$file")" "$limit" bytes
            else
                echo "$path is missing under $prefix" >&2
                failures=$((failures + 1))
            fi ;;
    esac
done <"$limits"
if [ "$failures" -gt 0 ] && [ "$check" = yes ]; then
    echo "size check FAILED: $failures figures over their limits in $limits (or binaries missing)" >&2
    exit 1
fi
