#!/usr/bin/env bash
# The package and the portable archive on bare systems of every Debian release they are for:
# minimal chroots (debootstrap --variant=minbase) of Debian 12 (bookworm), Debian 13 (trixie) and
# testing, from this machine's own Debian archive. In each, on a fresh copy of the bare system:
#   - apt installs the .deb and brings only its declared dependencies (not libcurl, which it
#     only recommends);
#   - ldd finds every library of every binary the package ships;
#   - the installed renderer renders a test file through the VST3 and through the LV2, bit for
#     bit what the test build renders outside (libcurl is absent meanwhile);
#   - one alternative of the package's Recommends is installable;
#   - apt remove leaves none of the package's files.
# Then the portable archive on a bare Debian 13 (with only the three libraries it expects of any
# desktop system): install.sh into a fresh home and with --system, the installed renderer with
# the installed bundles renders bit for bit, and --uninstall leaves nothing.
#
# The bare systems are kept under the cache folder (TAVIMORE_CACHE, default ~/.cache/tavimore) in
# chroots/, made again when older than TAVIMORE_CHROOT_MAX_AGE_DAYS (default 14) days; each run
# works on copies, so they stay bare. Needs root (chroot, mount).
#
# Safety: only /proc is mounted into a chroot (the chroots have device nodes of their own; the
# host's /dev is never bound). Every mount under a chroot is undone on every way out, before
# anything is removed, and removal never crosses into another file system.
#
# With --arch arm64, the same on arm64 systems (chroots/RELEASE-arm64), unpacked with
# debootstrap --foreign and finished, like everything run in them, through qemu, which must be
# registered for arm64 programs (Tests/Package/arm64_test.sh does that); there the renderer's
# output is compared with the x86-64 test build's, and the bare system has no X11 library at
# all (a headless board), which the package must not bring.
#
# Usage: Tests/Package/distributions_test.sh [--arch arm64] DEB ARCHIVE TEST_BUILD_DIR [RELEASE...]
#        Tests/Package/distributions_test.sh [--arch arm64] --prepare [RELEASE...]   (only makes the bare systems)
#   RELEASE: bookworm, trixie or testing (default: all three; the archive is tried with trixie)
set -euo pipefail
arch=""
if [ "${1:-}" = --arch ]; then
    arch="$2"
    shift 2
    [ "$arch" != "$(dpkg --print-architecture)" ] || arch=""
fi
prepare=no
if [ "${1:-}" = --prepare ]; then
    prepare=yes
    shift
else
    deb="$(realpath "$1")"
    archive="$(realpath "$2")"
    test_build="$(realpath "$3")"
    shift 3
fi
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie testing)
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/Tests/Package/common.sh"
cache="${TAVIMORE_CACHE:-$HOME/.cache/tavimore}"
chroots="$cache/chroots"
max_age_days="${TAVIMORE_CHROOT_MAX_AGE_DAYS:-14}"
[ "$(id -u)" = 0 ] || { echo "distributions test: needs root (chroot and mount)" >&2; exit 1; }

failures=0
passes=0
fail() { echo "distributions test FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }
check() { if "$@"; then pass; else fail "$*"; fi; }
step() { echo "distributions test: $*"; }

# Every chroot this run made or copied, removed on every way out (mounts first).
made=()
cleanup()
{
    local d
    # A second interrupt must not cut the unmounting short.
    trap '' INT TERM HUP
    for d in "${made[@]}"; do remove_tree "$d" || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# --- the bare systems ---------------------------------------------------------------------------

mirror="$("$root/scripts/debian-mirror.sh")"

# The cached bare system's name: the release, and the architecture when foreign.
system_name() { echo "$1${arch:+-$arch}"; }

# A bare system of RELEASE under $chroots/RELEASE (RELEASE-ARCH), made when missing or old.
base_system()
{
    local release="$1" base="$chroots/$(system_name "$1")" script=""
    if [ -f "$base/.tavimore-made" ] && [ -z "$(find "$base/.tavimore-made" -mtime +"$max_age_days")" ]; then
        return 0
    fi
    # Debian 12's debootstrap knows testing only by the name of the rolling releases' script.
    [ "$release" != testing ] || script=/usr/share/debootstrap/scripts/sid
    local new="$base.new.$$"
    made+=("$new")
    remove_tree "$new"
    mkdir -p "$chroots"
    step "making a bare $(system_name "$release") system (debootstrap --variant=minbase)"
    local start=$SECONDS
    if [ -n "$arch" ]; then
        # Unpacked without running its programs, then finished inside it, through qemu.
        if ! debootstrap --foreign --arch="$arch" --variant=minbase "$release" "$new" "$mirror" $script >"$new.log" 2>&1 \
           || ! in_chroot "$new" /debootstrap/debootstrap --second-stage >>"$new.log" 2>&1; then
            tail -n 30 "$new.log" >&2
            unmount_all "$new"
            return 1
        fi
    elif ! debootstrap --variant=minbase "$release" "$new" "$mirror" $script >"$new.log" 2>&1; then
        tail -n 30 "$new.log" >&2
        unmount_all "$new"
        return 1
    fi
    unmount_all "$new"
    # The archive copy this machine reaches can be older than a Release file's validity.
    echo 'Acquire::Check-Valid-Until "false";' > "$new/etc/apt/apt.conf.d/99tavimore-test"
    in_chroot "$new" apt-get -qq update >"$new.log" 2>&1 || { cat "$new.log" >&2; return 1; }
    in_chroot "$new" apt-get -qq clean
    # apt's binary cache of the package lists, made once here rather than by the first apt
    # command in every copy (minutes through qemu).
    in_chroot "$new" apt-cache gencaches >/dev/null
    date -u +%FT%TZ > "$new/.tavimore-made"
    remove_tree "$base"
    mv "$new" "$base"
    rm -f "$new.log"
    step "  $(system_name "$release") made in $((SECONDS - start)) s"
}

# A fresh copy of a bare system, for one run, in $copy. (Not run in a subshell: the list of what
# to remove on the way out must learn of it.)
fresh_copy()
{
    copy="$chroots/run-$(system_name "$1")-$$"
    made+=("$copy")
    remove_tree "$copy"
    cp -a --one-file-system "$chroots/$(system_name "$1")" "$copy"
    # A copy lives for one run: dpkg need not wait for each file to reach the disk (slow, and
    # slower still through qemu).
    echo force-unsafe-io > "$copy/etc/dpkg/dpkg.cfg.d/tavimore-test"
}

if [ "$prepare" = yes ]; then
    for release in "${releases[@]}"; do base_system "$release"; done
    exit 0
fi

# --- what the checks compare with ---------------------------------------------------------------

work="$(mktemp -d)"
made+=("$work")
test_vst3=$(ls -d "$test_build"/Source/Tavimore_artefacts/*/VST3/Tavimore.vst3 | head -n 1)
# Two channels that differ, to hear the widening; the reference from the test build, outside.
sox -R -n -r 48000 -b 24 -c 2 "$work/input.wav" synth 1.5 sine 220 pinknoise vol 0.5 remix 1 2
amount=0.7
"$test_build/Tools/Render/tavimore-render" "$work/input.wav" "$work/reference.wav" --amount "$amount" \
    --plugin "$test_vst3" >/dev/null

depends="$(dpkg-deb -f "$deb" Depends)"
recommends="$(dpkg-deb -f "$deb" Recommends)"
depends_names=$(tr ',' '\n' <<<"$depends" | sed -E 's/\(.*\)//; s/\|.*//; s/ //g' | sed '/^$/d')
vst3_folder=$(dpkg-deb -c "$deb" | grep -o 'Contents/[a-z0-9_]*-linux/Tavimore.so' | head -n 1)
shipped=(/usr/bin/tavimore-render "/usr/lib/vst3/Tavimore.vst3/$vst3_folder" /usr/lib/lv2/Tavimore.lv2/Tavimore.so
         /usr/lib/ladspa/Tavimore.so)

# Renders the test file inside CHROOT with RENDERER through BUNDLE, as the user HOME_DIR; the
# output must be the reference, bit for bit.
render_check()
{
    local dir="$1" label="$2" renderer="$3" bundle="$4" home="$5" out
    out="/tmp/out-$(basename "$bundle").wav"
    rm -f "$dir$out"
    if in_chroot "$dir" env HOME="$home" "$renderer" /tmp/input.wav "$out" --amount "$amount" --plugin "$bundle" \
            >"$work/render.log" 2>&1 && cmp -s "$dir$out" "$work/reference.wav"; then
        pass
        echo "  $label: $(basename "$bundle") renders bit for bit"
    else
        cat "$work/render.log" >&2
        fail "$label: $renderer through $bundle does not render the reference"
    fi
}

# The files of a folder tree, for comparing before and after.
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

# --- the package on each release ----------------------------------------------------------------

package_on()
{
    local release="$1" dir start=$SECONDS
    base_system "$release" || { fail "$release: no bare system"; return; }
    fresh_copy "$release"
    dir="$copy"
    step "$release: the package on a bare system"
    cp "$deb" "$dir/tmp/"
    cp "$work/input.wav" "$dir/tmp/"
    mkdir -p "$dir/tmp/home"
    in_chroot "$dir" dpkg-query -W -f='${Package}\n' | sort > "$work/before"
    if ! in_chroot "$dir" apt-get -qq -y --no-install-recommends install "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1; then
        cat "$work/apt.log" >&2
        fail "$release: apt cannot install the package"
        return
    fi
    pass
    in_chroot "$dir" dpkg-query -W -f='${Package}\n' | sort > "$work/after"
    # What came with it: the package and what its declared dependencies need, nothing else.
    local closure new
    closure=$(in_chroot "$dir" apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
              --no-breaks --no-replaces --no-enhances $depends_names | grep -v '^ ' | sed 's/^<\(.*\)>$/\1/' | sort -u)
    new=$(comm -13 "$work/before" "$work/after")
    echo "  $release: apt added $(echo $new)"
    for p in $new; do
        [ "$p" = tavimore ] || grep -qx "$p" <<<"$closure" || fail "$release: apt also installed $p, which no declared dependency needs"
    done

    local binary missing
    for binary in "${shipped[@]}"; do
        missing=$(in_chroot "$dir" ldd "$binary" 2>&1 | grep -i 'not found' || true)
        if [ -z "$missing" ]; then pass; else fail "$release: $binary: $missing"; fi
    done

    # libcurl is only recommended, so it is absent here: the plug-ins load and process without it.
    if in_chroot "$dir" ldconfig -p | grep -q libcurl; then
        fail "$release: libcurl is installed, so its absence is not tested"
    fi
    # A board without a display: no X11 library came with the package, and the plug-ins still
    # load and process (below).
    if [ -n "$arch" ]; then
        if in_chroot "$dir" ldconfig -p | grep -q 'libX11\|libxcb'; then
            fail "$release ($arch): an X11 library is installed: $(in_chroot "$dir" ldconfig -p | grep -o 'libX11[^ ]*\|libxcb[^ ]*' | sort -u | tr '\n' ' ')"
        else
            pass
            echo "  $release ($arch): no X11 library on the system"
        fi
    fi
    render_check "$dir" "$release" /usr/bin/tavimore-render /usr/lib/vst3/Tavimore.vst3 /tmp/home
    render_check "$dir" "$release" /usr/bin/tavimore-render /usr/lib/lv2/Tavimore.lv2 /tmp/home

    # One of the recommended alternatives exists in this release and installs.
    local alternative ok=no
    for alternative in $(tr '|' ' ' <<<"$recommends"); do
        in_chroot "$dir" apt-get -qq -s install "$alternative" >/dev/null 2>&1 && { ok=yes; echo "  $release: recommends $alternative"; break; }
    done
    check [ "$ok" = yes ]

    local files
    files=$(in_chroot "$dir" dpkg-query -L tavimore)
    in_chroot "$dir" apt-get -qq -y remove tavimore >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "$release: apt remove"; }
    local f left=""
    for f in $files; do
        [ -e "$dir$f" ] || continue
        [ -d "$dir$f" ] && [ -n "$(ls -A "$dir$f")" ] && continue
        left+=" $f"
    done
    if [ -z "$left" ]; then pass; else fail "$release: apt remove left$left"; fi
    step "$release: done in $((SECONDS - start)) s"
    remove_tree "$dir"
}

# --- the portable archive on Debian 13 ----------------------------------------------------------

archive_on()
{
    local release="$1" dir start=$SECONDS
    base_system "$release" || { fail "$release: no bare system"; return; }
    fresh_copy "$release"
    dir="$copy"
    step "$release: the portable archive on a bare system"
    # The libraries the archive expects of any system with a desktop; nothing else.
    in_chroot "$dir" apt-get -qq -y --no-install-recommends install libfreetype6 libfontconfig1 libatomic1 \
        >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "$release: the archive's libraries"; return; }
    cp "$archive" "$work/input.wav" "$dir/tmp/"
    mkdir -p "$dir/tmp/unpacked" "$dir/tmp/fresh-home"
    in_chroot "$dir" tar -xzf "/tmp/$(basename "$archive")" -C /tmp/unpacked
    local top
    top=$(ls "$dir/tmp/unpacked")
    check [ "$top" = "$(basename "$archive" .tar.gz)" ]

    # Into a fresh home.
    if in_chroot "$dir" env HOME=/tmp/fresh-home "/tmp/unpacked/$top/install.sh" >"$work/install.log" 2>&1; then
        pass
    else
        cat "$work/install.log" >&2
        fail "$release: install.sh"
    fi
    for f in ".vst3/Tavimore.vst3/$vst3_folder" .lv2/Tavimore.lv2/Tavimore.so .lv2/Tavimore.lv2/manifest.ttl \
             .ladspa/Tavimore.so .local/bin/tavimore-render .local/share/man/man1/tavimore-render.1.gz; do
        check [ -f "$dir/tmp/fresh-home/$f" ]
    done
    render_check "$dir" "$release (archive, home)" /tmp/fresh-home/.local/bin/tavimore-render /tmp/fresh-home/.vst3/Tavimore.vst3 /tmp/fresh-home
    render_check "$dir" "$release (archive, home)" /tmp/fresh-home/.local/bin/tavimore-render /tmp/fresh-home/.lv2/Tavimore.lv2 /tmp/fresh-home
    in_chroot "$dir" env HOME=/tmp/fresh-home "/tmp/unpacked/$top/install.sh" --uninstall >/dev/null || fail "$release: install.sh --uninstall"
    local left
    left=$(listing "$dir/tmp/fresh-home")
    if [ -z "$left" ]; then pass; else fail "$release: --uninstall left in the home: $(echo $left)"; fi

    # For the whole system: /usr/local, which no package owns.
    listing "$dir/usr/local" > "$work/local-before"
    in_chroot "$dir" env HOME=/tmp/home "/tmp/unpacked/$top/install.sh" --system >"$work/install.log" 2>&1 \
        || { cat "$work/install.log" >&2; fail "$release: install.sh --system"; }
    mkdir -p "$dir/tmp/home"
    render_check "$dir" "$release (archive, system)" /usr/local/bin/tavimore-render /usr/local/lib/vst3/Tavimore.vst3 /tmp/home
    render_check "$dir" "$release (archive, system)" /usr/local/bin/tavimore-render /usr/local/lib/lv2/Tavimore.lv2 /tmp/home
    check [ -f "$dir/usr/local/share/man/man1/tavimore-render.1.gz" ]
    in_chroot "$dir" "/tmp/unpacked/$top/install.sh" --system --uninstall >/dev/null || fail "$release: install.sh --system --uninstall"
    if listing "$dir/usr/local" | cmp -s - "$work/local-before"; then
        pass
    else
        fail "$release: --system --uninstall changed /usr/local: $(listing "$dir/usr/local" | comm -13 "$work/local-before" - | tr '\n' ' ')"
    fi
    step "$release: archive done in $((SECONDS - start)) s"
    remove_tree "$dir"
}

start_all=$SECONDS
for release in "${releases[@]}"; do
    package_on "$release"
done
case " ${releases[*]} " in *" trixie "*) archive_on trixie ;; esac
echo "distributions${arch:+ ($arch)}: $passes passed, $failures failed ($((SECONDS - start_all)) s)"
[ "$failures" -eq 0 ]
