#!/bin/bash
# Makes the release of the last commit in build/package/: the source
# release, and from it alone, as each system's own tools build it, the
# .deb and its -dbgsym (dpkg-buildpackage), the static programs for any
# Linux on x86-64 (this machine) and arm64 (.tar.gz), the Windows programs
# (.zip), and SHA256SUMS over them all. What the builds leave besides is in
# build/package-work/. Every date in them is the release's
# (RELEASE_DATE in CMakeLists.txt). DEB_BUILD_OPTIONS=nocheck skips the
# .deb's tests. With --source, it makes the source release alone, the same
# bytes, as a packager needs.
#
# The builds take their compilers and flags from the project and Debian's
# packaging alone: those that the caller's environment would pass to the
# compiler, the linker or CMake are cleared, so that a CI's LDFLAGS cannot
# reach a release (reprotest's two builds would inherit them alike). A
# failure anywhere in a pipeline fails the release.
set -euo pipefail
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_TOOLCHAIN_FILE CMAKE_CXX_COMPILER_LAUNCHER \
    CMAKE_CXX_LINKER_LAUNCHER CPATH CPLUS_INCLUDE_PATH LIBRARY_PATH GCC_EXEC_PREFIX COMPILER_PATH \
    DESTDIR CMAKE_INSTALL_MODE
# shellcheck disable=SC2046 # the names are words
unset $(env | sed -n 's/^\(DEB_[A-Z]*FLAGS_[A-Z_]*\)=.*/\1/p')
unset CDPATH # a relative cd would follow it out of this tree
if [ $# != 0 ] && [ "$1" != --source ]; then
    echo "release: usage: packaging/release.sh [--source]" >&2
    exit 2
fi
cd "$(dirname "$0")/.."
. packaging/release_facts.sh
mkdir -p build
rm -rf build/package build/package-work
mkdir build/package build/package-work
out=$(pwd)/build/package
work=$(pwd)/build/package-work

version=$release_version
name=febcheck-$version
SOURCE_DATE_EPOCH=$(date -u -d "$release_date" +%s)
export SOURCE_DATE_EPOCH
# A tarball with every member owned by root and dated the release's date,
# compressed without a name or a date of its own, to standard output.
reproducible_tar() { # tar option...
    tar -cf - --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" "$@" |
        gzip -9n
}

# The source release: what the last commit holds, with the modes that git
# gives it, not those of this checkout; its members in name order, owned by
# root and dated the release's date.
mkdir "$work/source"
git -c tar.umask=0022 archive --format=tar --prefix="$name/" HEAD | tar -C "$work/source" -xpf -
(cd "$work/source" && reproducible_tar --sort=name "$name") >"$out/$name.tar.gz"
rm -rf "$work/source"
if [ "${1:-}" = --source ]; then
    echo "release: $out/$name.tar.gz"
    exit
fi
unpack() { # directory
    mkdir -p "$1"
    tar -C "$1" -xzf "$out/$name.tar.gz"
}

# Debian's source package (for lintian) and binary packages.
unpack "$work/debian"
cp "$out/$name.tar.gz" "$work/debian/febcheck_$version.orig.tar.gz"
(cd "$work/debian/$name" && dpkg-buildpackage -us -uc)
cp "$work"/debian/*.deb "$out"

# The programs with no package manager: built, installed stripped into a
# tree of their own, archived with every owner, mode and date fixed and the
# members in name order.
unpack "$work/programs"
# The `programs` build, for this machine and, with the toolchain of their
# platform's preset, for the others, each in a build tree named after its
# platform.
for build in linux-x86_64: linux-aarch64:aarch64 windows-x86_64:windows; do
    platform=${build%%:*}
    preset=${build#*:}
    (
        cd "$work/programs/$name"
        # Its toolchainFile is ${sourceDir}/ and the file's path in the source.
        toolchain=$(jq -r --arg preset "$preset" \
            '.configurePresets[] | select(.name == $preset) | .toolchainFile' CMakePresets.json)
        cmake --preset programs -B "build/$platform" \
            ${preset:+"-DCMAKE_TOOLCHAIN_FILE=$(pwd)/${toolchain#*/}"}
        cmake --build "build/$platform"
    )
    cmake --install "$work/programs/$name/build/$platform" --strip \
        --prefix "$work/stage/$name-$platform"
done
cd "$work/stage"
# The tarballs hold the files and the link alone, no folders: unpacked into
# a prefix, by any tar, they add those and leave the folders there as they
# were; and their listing is what to remove.
for tree in "$name"-linux-*; do
    find "$tree" ! -type d | LC_ALL=C sort |
        reproducible_tar --mode=go-w,a+rX --no-recursion --verbatim-files-from -T - >"$out/$tree.tar.gz"
done
find "$name-windows-x86_64" -type f | LC_ALL=C sort >"$work/zip-members"
cmake -E tar cf "$out/$name-windows-x86_64.zip" --format=zip --files-from="$work/zip-members"
strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$out/$name-windows-x86_64.zip"

cd "$out"
# In the same order in every locale.
export LC_ALL=C
sha256sum -- * >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" .
echo "release: $out"
ls -l
