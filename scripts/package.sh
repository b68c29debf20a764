#!/usr/bin/env bash
# Builds, from the release tree, the Debian package tavimore_<version>-<revision>_<arch>.deb:
#   /usr/lib/vst3/Tavimore.vst3, /usr/lib/lv2/Tavimore.lv2, /usr/lib/ladspa/Tavimore.so,
#   /usr/bin/tavimore-render and its man page, /usr/share/doc/tavimore/{copyright,changelog.Debian.gz}
#   and the lintian overrides for the libraries linked statically on purpose;
# and beside it the portable archive tavimore-<version>-linux-<machine>.tar.gz (x86_64, aarch64),
# for any Linux on that machine (glibc 2.35 or later): the same binaries, the manual page, the
# licence and install.sh.
# The version comes from the project's CMakeLists.txt (the revision from cmake/Install.cmake);
# Depends is computed from the binaries and may name only libraries that every supported
# release has under the same name. Both files are the same, byte for byte, for the same commit.
# Usage: scripts/package.sh [--arch arm64] [OUTPUT_DIR]   (default: the checkout's top folder)
#   --arch arm64  the arm64 package and archive, cross-built on an x86-64 machine (in build-arm64)
set -euo pipefail
if [ "${1:-}" = "--arch" ]; then
    export TAVIMORE_ARCH="$2"
    shift 2
fi
source "$(dirname "$0")/env.sh"
out="$(cd "${1:-$TAVIMORE_ROOT}" && pwd)"

"$TAVIMORE_ROOT/scripts/setup.sh" ${CROSS_TOOLCHAIN:+--arch "$TARGET_ARCH"} >/dev/null
tavimore_build_release >/dev/null

cached() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt"; }
version="$(cached CMAKE_PROJECT_VERSION)-$(cached TAVIMORE_PACKAGE_REVISION)"
arch="$TARGET_ARCH"
deb="$out/tavimore_${version}_${arch}.deb"

work="$BUILD_DIR/deb"
stage="$work/tavimore"
rm -rf "$work"
mkdir -p "$stage/DEBIAN" "$work/debian"
DESTDIR="$stage" cmake --install "$BUILD_DIR" --prefix /usr >/dev/null

# Every file readable by all and owned by root in the archive; only programs executable.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/tavimore-render"

# dpkg-shlibdeps reads the libraries' shlibs files (of the target's architecture, installed
# beside the machine's own when cross-building); it wants a debian/control beside it.
printf 'Source: tavimore\n\nPackage: tavimore\nArchitecture: any\n' > "$work/debian/control"
vst3_binary=$(ls "$stage"/usr/lib/vst3/Tavimore.vst3/Contents/*-linux/Tavimore.so)
depends=$(cd "$work" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps -O -e"$stage/usr/bin/tavimore-render" \
          -e"$vst3_binary" \
          -e"$stage/usr/lib/lv2/Tavimore.lv2/Tavimore.so" \
          -e"$stage/usr/lib/ladspa/Tavimore.so" 2>/dev/null \
          | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# The binaries link everything else statically or open it at run time (cmake/Portable.cmake), so
# the package installs on Debian 12 and 13, testing, and Ubuntu 22.04 and later alike: these
# packages have the same names in all of them.
portable="libc6 libstdc++6 libgcc-s1 libatomic1 libfreetype6 libfontconfig1"
for name in $(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/ //g'); do
    grep -qw -- "$name" <<<"$portable" \
        || { echo "package: Depends names $name, which not every supported release has ($depends)" >&2; exit 1; }
done

# In KiB, counted as dpkg-gencontrol does (each file rounded up, 1 for each folder), not with du,
# whose figure depends on the file system the stage is on.
installed_size=$(cd "$stage" && find usr \( -type f -printf '%s\n' \) -o \( ! -type f -printf '1024\n' \) \
                 | awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')
# The binaries' sizes against their limits (packaging/size-limits), on stderr: stdout names the
# files built. The package test fails on a figure over its limit.
"$TAVIMORE_ROOT/scripts/binary-sizes.sh" "$stage/usr" "$installed_size" | sed 's/^/package: /' >&2

cat > "$stage/DEBIAN/control" <<CONTROL
Package: tavimore
Version: $version
Architecture: $arch
Maintainer: $(cached TAVIMORE_COMPANY_NAME) <$(cached TAVIMORE_SUPPORT_EMAIL)>
Installed-Size: $installed_size
Depends: $depends
Recommends: libcurl4 | libcurl4t64
Section: sound
Priority: optional
Homepage: $(cached TAVIMORE_WEBSITE)
Description: stereo-widening audio effect (VST3, LV2 and LADSPA plug-in)
 Tavimore widens the stereo image of a track: each channel is high-passed
 at 128 Hz, delayed by 29 ms and mixed back, added on the left and
 subtracted on the right, by an amount set with one knob.
 .
 The package holds the VST3 plug-in, which every VST3 host on Linux finds
 in /usr/lib/vst3, the LV2 plug-in, which LV2 hosts (Ardour, Qtractor,
 MusE, Audacity, jalv) find in /usr/lib/lv2, the LADSPA plug-in, which
 LADSPA hosts (LMMS, Rosegarden, Hydrogen) find in /usr/lib/ladspa, and
 tavimore-render, which renders audio files through the VST3 or the LV2
 from the command line.
 .
 libcurl, when installed, is used only to ask the maker's server whether a
 newer version exists.
CONTROL
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

# Every time stamp is the last commit's (or SOURCE_DATE_EPOCH's, when set), so the same sources
# give the same archive; dpkg-deb would only lower the later ones.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$TAVIMORE_ROOT" log -1 --format=%ct 2>/dev/null || date +%s)}"
find "$stage" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"

# The portable archive: one folder, tavimore-<version>-linux-<machine>, laid out as the install's
# base (bin, lib/vst3, lib/lv2, lib/ladspa, share/man), with the licence and
# install.sh. Taken from the package's stage, so the binaries are the package's.
case "$arch" in
    amd64) machine=x86_64 ;;
    arm64) machine=aarch64 ;;
    *) machine="$arch" ;;
esac
name="tavimore-$(cached CMAKE_PROJECT_VERSION)-linux-$machine"
tree="$work/archive/$name"
mkdir -p "$tree/lib" "$tree/share"
cp -a "$stage/usr/bin" "$tree/bin"
cp -a "$stage/usr/lib/vst3" "$stage/usr/lib/lv2" "$stage/usr/lib/ladspa" "$tree/lib/"
cp -a "$stage/usr/share/man" "$tree/share/man"
cp "$TAVIMORE_ROOT/packaging/copyright" "$tree/LICENSE"
cp "$TAVIMORE_ROOT/packaging/install.sh" "$tree/install.sh"
find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f -exec chmod 0644 {} +
chmod 0755 "$tree/install.sh" "$tree/bin/tavimore-render"
tarball="$out/$name.tar.gz"
(cd "$work/archive" && LC_ALL=C tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name") | gzip -9n > "$tarball"
echo "$tarball"
