#!/bin/sh
# Makes the release of the last commit in build/package/: the source
# release, and from it alone, as each system's own tools build it, the
# .deb and its -dbgsym (dpkg-buildpackage), the .rpm and its -debuginfo
# (rpmbuild -ta), the static programs for any Linux on x86-64 (this
# machine) and arm64 (.tar.gz), the Windows programs (.zip), and
# SHA256SUMS over them all. What the builds leave besides is in
# build/package-work/. Every date in them is the release's: that of the
# last entry of debian/changelog. DEB_BUILD_OPTIONS=nocheck skips the
# packages' tests, in rpmbuild as in dpkg-buildpackage.
set -eu
cd "$(dirname "$0")/.."
mkdir -p build
rm -rf build/package build/package-work
mkdir build/package build/package-work
out=$(pwd)/build/package
work=$(pwd)/build/package-work

debian_version=$(dpkg-parsechangelog -S Version)
version=${debian_version%-*}
name=febcheck-$version
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -S Timestamp)
export SOURCE_DATE_EPOCH

# The source release: what the last commit holds, with the modes, owner
# and times that git gives it, not those of this checkout.
git -c tar.umask=0022 archive --format=tar.gz --prefix="$name/" -o "$out/$name.tar.gz" HEAD
unpack() { # directory
    mkdir -p "$1"
    tar -C "$1" -xzf "$out/$name.tar.gz"
}

# Debian's source package (for lintian) and binary packages.
unpack "$work/debian"
cp "$out/$name.tar.gz" "$work/debian/febcheck_$version.orig.tar.gz"
(cd "$work/debian/$name" && dpkg-buildpackage -us -uc)
cp "$work"/debian/*.deb "$out"

# rpmbuild writes the paths it builds in into every package (the .spec as
# it expanded it, in the source package whose checksum each package
# carries): it builds in one place, as Fedora's mock does, one build at a
# time.
rpm_top=/var/tmp/febcheck-rpmbuild
exec 9>"$rpm_top.lock"
flock 9
rm -rf "$rpm_top"
mkdir -p "$rpm_top/SOURCES"
# The source package records the modes of the tarball and of the .spec
# that rpmbuild -ta takes from it: both as the umask 022 makes them.
install -m 644 "$out/$name.tar.gz" "$rpm_top/SOURCES"
# The .spec names Fedora's packages as its build requirements, which
# Debian's rpm cannot see installed: --nodeps.
case " ${DEB_BUILD_OPTIONS:-} " in
*" nocheck "*) nocheck=--nocheck ;;
*) nocheck= ;;
esac
(
    umask 022
    rpmbuild -ta --nodeps $nocheck --load packaging/rpmbuild.macros \
        --define "_topdir $rpm_top" "$rpm_top/SOURCES/$name.tar.gz"
)
cp "$rpm_top"/RPMS/*/*.rpm "$out"
cp "$rpm_top"/SRPMS/*.rpm "$work"
rm -rf "$rpm_top"
exec 9>&-

# The programs with no package manager: built, installed stripped into a
# tree of their own, archived with every owner, mode and date fixed and the
# members in name order.
unpack "$work/programs"
for build in linux-x86_64:programs linux-aarch64:programs-aarch64 windows-x86_64:programs-windows; do
    platform=${build%%:*}
    preset=${build#*:}
    (cd "$work/programs/$name" && cmake --workflow --preset "$preset")
    cmake --install "$work/programs/$name/build/$preset" --strip \
        --prefix "$work/stage/$name-$platform"
done
cd "$work/stage"
# The tarballs hold the files and the link alone, no folders: unpacked into
# a prefix, by any tar, they add those and leave the folders there as they
# were; and their listing is what to remove.
for tree in "$name"-linux-*; do
    find "$tree" ! -type d | LC_ALL=C sort |
        tar --format=gnu --owner=0 --group=0 --numeric-owner --mode=go-w,a+rX \
            --mtime="@$SOURCE_DATE_EPOCH" --no-recursion --verbatim-files-from -T - -cf - |
        gzip -9n >"$out/$tree.tar.gz"
done
find "$name-windows-x86_64" -type f | LC_ALL=C sort >"$work/zip-members"
cmake -E tar cf "$out/$name-windows-x86_64.zip" --format=zip --files-from="$work/zip-members"
strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$out/$name-windows-x86_64.zip"

cd "$out"
sha256sum -- * >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" .
echo "release: $out"
ls -l
