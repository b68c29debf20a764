# Shell functions the package tests share; sourced, not run.

# --- chroots: mounts and removal ----------------------------------------------------------------
# Only /proc is mounted into a chroot (the chroots have device nodes of their own; the host's
# /dev is never bound). Every mount under a chroot is undone before anything is removed, and
# removal never crosses into another file system.

# Mount points at or under DIR, deepest first.
mounts_under()
{
    local dir
    dir="$(realpath -m "$1")"
    awk -v d="$dir" '{ gsub(/\\040/, " ", $2); if ($2 == d || index($2, d "/") == 1) print $2 }' /proc/self/mounts | sort -r
}

unmount_all()
{
    local m
    for m in $(mounts_under "$1"); do
        umount "$m" 2>/dev/null || umount -l "$m" || true
    done
}

# Removes DIR only when nothing is mounted under it, and never crosses into another file system.
remove_tree()
{
    local dir="$1"
    [ -e "$dir" ] || return 0
    unmount_all "$dir"
    if [ -n "$(mounts_under "$dir")" ]; then
        echo "$(basename "$0"): $dir still has mounts; not removing it" >&2
        return 1
    fi
    rm -rf --one-file-system "$dir"
}

# Runs a command inside the chroot DIR with its own /proc mounted for the command's length, a
# plain environment and no network-facing daemons.
in_chroot()
{
    local dir="$1"
    shift
    mountpoint -q "$dir/proc" || mount -t proc proc "$dir/proc"
    local status=0
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        chroot "$dir" "$@" || status=$?
    unmount_all "$dir/proc"
    return $status
}

# --- binaries -----------------------------------------------------------------------------------

# The smallest alignment of a binary's LOAD segments, in bytes (kernels with 16 or 64 KiB
# pages map only segments aligned to their page size).
smallest_load_alignment()
{
    local align min=""
    for align in $(readelf -lW "$1" | awk '$1 == "LOAD" { print $NF }'); do
        if [ -z "$min" ] || [ $((align)) -lt "$min" ]; then min=$((align)); fi
    done
    echo "${min:-0}"
}
