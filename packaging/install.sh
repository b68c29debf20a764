#!/bin/sh
# Installs Tavimore from this folder (the portable archive) for the current user, or for the
# whole machine, and removes it again.
#
#   ./install.sh               ~/.vst3, ~/.lv2, ~/.ladspa, ~/.local/bin/tavimore-render,
#                              its manual page under ~/.local/share/man
#   ./install.sh --system      /usr/local/lib/vst3, /usr/local/lib/lv2, /usr/local/lib/ladspa,
#                              /usr/local/bin, /usr/local/share/man (as root)
#   ./install.sh --uninstall   removes exactly what the install put there (add --system for
#                              the machine-wide one)
#
# The install writes the list of what it put where into share/tavimore/installed-files under
# its base (~/.local or /usr/local); --uninstall removes those files, then the folders the
# install made if they are empty, and nothing else.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
system=no
action=install
for arg in "$@"; do
    case "$arg" in
        --system) system=yes ;;
        --uninstall) action=uninstall ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "install.sh: unknown option $arg (see --help)" >&2; exit 2 ;;
    esac
done

if [ "$system" = yes ]; then
    base=/usr/local
    vst3="$base/lib/vst3"
    lv2="$base/lib/lv2"
    ladspa="$base/lib/ladspa"
else
    [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 1; }
    base="$HOME/.local"
    vst3="$HOME/.vst3"
    lv2="$HOME/.lv2"
    ladspa="$HOME/.ladspa"
fi
bin="$base/bin"
man1="$base/share/man/man1"
record="$base/share/tavimore/installed-files"

uninstall()
{
    [ -f "$record" ] || { echo "install.sh: nothing to remove ($record does not exist)"; return 0; }
    # Files first (the list itself last); then the folders the install made, deepest first,
    # while empty.
    local list
    list=$(cat "$record")
    printf '%s\n' "$list" | sed -n 's/^f //p' | while IFS= read -r file; do rm -f "$file"; done
    rm -f "$record"
    printf '%s\n' "$list" | sed -n 's/^d //p' | sort -r | while IFS= read -r dir; do
        rmdir "$dir" 2>/dev/null || true
    done
    echo "Removed Tavimore from $base and its plug-in folders"
}

# Makes a folder and its missing parents, each recorded as made by the install.
make_folder()
{
    local missing="" dir="$1"
    while [ ! -d "$dir" ]; do
        missing="$dir
$missing"
        dir=$(dirname "$dir")
    done
    printf '%s' "$missing" | while IFS= read -r d; do
        [ -n "$d" ] || continue
        mkdir "$d"
        echo "d $d" >> "$new_record"
    done
}

# Copies a file or a whole folder (a bundle) to DEST, recording every folder and file.
copy_tree()
{
    local source="$1" dest="$2" entry
    if [ -d "$source" ]; then
        make_folder "$dest"
        for entry in "$source"/* "$source"/.[!.]*; do
            [ -e "$entry" ] || continue
            copy_tree "$entry" "$dest/$(basename "$entry")"
        done
    else
        make_folder "$(dirname "$dest")"
        rm -f "$dest"
        cp "$source" "$dest"
        echo "f $dest" >> "$new_record"
    fi
}

if [ "$action" = uninstall ]; then
    uninstall
    exit 0
fi

# A second install replaces the first.
[ ! -f "$record" ] || uninstall >/dev/null
new_record=$(mktemp)
trap 'rm -f "$new_record"' EXIT
make_folder "$(dirname "$record")"

for bundle in "$here"/lib/vst3/*.vst3; do [ -d "$bundle" ] && copy_tree "$bundle" "$vst3/$(basename "$bundle")"; done
for bundle in "$here"/lib/lv2/*.lv2; do [ -d "$bundle" ] && copy_tree "$bundle" "$lv2/$(basename "$bundle")"; done
if [ -d "$here/lib/ladspa" ]; then
    for module in "$here"/lib/ladspa/*.so; do [ -f "$module" ] && copy_tree "$module" "$ladspa/$(basename "$module")"; done
fi
copy_tree "$here/bin/tavimore-render" "$bin/tavimore-render"
copy_tree "$here/share/man/man1/tavimore-render.1.gz" "$man1/tavimore-render.1.gz"
chmod 0755 "$bin/tavimore-render"

echo "f $record" >> "$new_record"
cp "$new_record" "$record"
echo "Installed Tavimore:"
echo "  VST3:     $vst3/Tavimore.vst3"
echo "  LV2:      $lv2/Tavimore.lv2"
[ ! -d "$here/lib/ladspa" ] || echo "  LADSPA:   $ladspa"
echo "  renderer: $bin/tavimore-render (man tavimore-render)"
case ":${PATH:-}:" in *":$bin:"*) ;; *) echo "  ($bin is not on your PATH)" ;; esac
if [ "$system" = yes ]; then echo "Remove it with: $0 --uninstall --system"; else echo "Remove it with: $0 --uninstall"; fi
