#!/usr/bin/env bash
# The same sources build the same package and portable archive in any folder and at any time:
# the working tree (what git would commit: tracked and new files, not ignored ones) is copied into
# two fresh folders whose paths differ in length, each copy builds both with scripts/package.sh
# (fresh build trees, the shared JUCE and ccache), and the two copies' files must be equal byte
# for byte; when they are not, diffoscope shows where. No file of either package or archive,
# compressed or not, may name either copy, the working tree or the cache. The first copy's
# package and archive are left in OUTPUT_DIR for the other checks, so they are not built again.
# Usage: Tests/Package/reproducible_test.sh [--arch arm64] OUTPUT_DIR
#   --arch arm64  the same for the cross-built arm64 package and archive
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
arch=()
if [ "${1:-}" = --arch ]; then
    arch=(--arch "$2")
    shift 2
fi
out="$(realpath "$1")"
cache="${TAVIMORE_CACHE:-$HOME/.cache/tavimore}"
failures=0
fail() { echo "reproducibility test FAILED: $*" >&2; failures=$((failures + 1)); }
step() { echo "reproducibility test: $*"; }

work="$(realpath "$(mktemp -d)")"
trap 'rm -rf "$work"' EXIT
# Neither path starts the other, so a path found in a package is that copy's.
clones=("$work/one" "$work/two-a-copy-whose-path-is-longer")

# Both builds take their time stamps from the last commit, as a build from a git clone does.
SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
export SOURCE_DATE_EPOCH

debs=()
archives=()
for clone in "${clones[@]}"; do
    mkdir -p "$clone" "$clone.out"
    (cd "$root" && git ls-files -z --cached --others --exclude-standard \
        | while IFS= read -r -d '' f; do if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi; done \
        | tar --null --files-from=- -cf -) | tar -xf - -C "$clone"
    step "building the package in $clone"
    start=$SECONDS
    # The copy's own build tree, whatever this shell names for the working tree's.
    env -u TAVIMORE_BUILD_DIR -u TAVIMORE_TEST_BUILD_DIR "$clone/scripts/package.sh" "${arch[@]}" "$clone.out" >"$clone.log" 2>&1 \
        || { cat "$clone.log" >&2; echo "reproducibility test: the package did not build in $clone" >&2; exit 1; }
    debs+=("$(ls "$clone.out"/*.deb)")
    archives+=("$(ls "$clone.out"/*.tar.gz)")
    for f in "${debs[-1]}" "${archives[-1]}"; do
        step "  $(basename "$f"), $(stat -c %s "$f") bytes, sha256 $(sha256sum "$f" | cut -d' ' -f1)"
    done
    step "  built in $((SECONDS - start)) s"
done

step "comparing the two packages and the two archives byte for byte"
for pair in "${debs[0]} ${debs[1]}" "${archives[0]} ${archives[1]}"; do
    read -r first second <<<"$pair"
    if ! cmp -s "$first" "$second"; then
        fail "$(basename "$first") built in ${clones[0]} and ${clones[1]} differ"
        diffoscope --text - --max-text-report-size 400000 "$first" "$second" || true
    fi
done

step "searching them for the folders of the building machine"
for i in 0 1; do
    tree="$work/extracted-$i"
    dpkg-deb -R "${debs[$i]}" "$tree"
    mkdir -p "$tree/archive"
    tar -xzf "${archives[$i]}" -C "$tree/archive"
    for path in "${clones[@]}" "$root" "$(realpath "$root")" "$cache" "$(realpath -m "$cache")"; do
        found=$(grep -rlF -- "$path" "$tree" || true)
        while IFS= read -r -d '' gz; do
            zcat "$gz" | grep -qF -- "$path" && found+=$'\n'"$gz"
        done < <(find "$tree" -name '*.gz' -print0)
        [ -z "$found" ] || fail "$path appears in the package built in ${clones[$i]}: $(echo $found | sed "s|$tree||g")"
    done
done

cp "${debs[0]}" "${archives[0]}" "$out/"
[ "$failures" -eq 0 ] && echo "reproducibility: the same package and archive from both folders, naming neither"
[ "$failures" -eq 0 ]
