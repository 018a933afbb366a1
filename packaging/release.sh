#!/bin/bash
# Makes the release of the last commit in build/package/: the source
# release, and from it alone, as each system's own tools build it, the
# .deb and its -dbgsym (dpkg-buildpackage) with its .buildinfo, the static
# programs for any Linux on x86-64 (this machine) and arm64 (.tar.gz), the
# Windows programs (.zip), a record of each one's build (.buildinfo), and
# SHA256SUMS over them all, signed with --sign's key (SHA256SUMS.asc). What
# the builds leave besides is in build/package-work/. Every date in them is
# the release's (RELEASE_DATE in CMakeLists.txt), which must not be in the
# future: the builds would find their sources newer than what they make.
# With --source, it makes the source release alone, the same bytes, as a
# packager needs, with its SHA256SUMS.
#
# A tree with uncommitted changes to tracked files is refused before
# anything is written: the version and date are read from the tree, the
# contents from the last commit.
#
# The builds take their compilers and flags from the project and Debian's
# packaging alone: those that the caller's environment would pass to the
# compiler, the linker, CMake or dpkg-buildpackage are cleared, so that a
# CI's LDFLAGS cannot reach a release (reprotest's two builds would inherit
# them alike). Of DEB_BUILD_OPTIONS, only nocheck (which skips the .deb's
# tests) and parallel= pass: the others (noopt, nostrip...) would change
# the published bytes. A failure anywhere in a pipeline fails the release.
set -euo pipefail
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_TOOLCHAIN_FILE CMAKE_CXX_COMPILER_LAUNCHER \
    CMAKE_CXX_LINKER_LAUNCHER CPATH CPLUS_INCLUDE_PATH LIBRARY_PATH GCC_EXEC_PREFIX COMPILER_PATH \
    DESTDIR CMAKE_INSTALL_MODE DEB_BUILD_PROFILES DEB_BUILD_MAINT_OPTIONS DEB_VENDOR
# shellcheck disable=SC2046 # the names are words
unset $(env | sed -n 's/^\(DEB_[A-Z]*FLAGS_[A-Z_]*\)=.*/\1/p')
build_options=
for option in ${DEB_BUILD_OPTIONS:-}; do
    case $option in
    nocheck | parallel=*) build_options="$build_options${build_options:+ }$option" ;;
    esac
done
if [ -n "$build_options" ]; then export DEB_BUILD_OPTIONS=$build_options; else unset DEB_BUILD_OPTIONS; fi
unset CDPATH # a relative cd would follow it out of this tree
usage() {
    echo "release: usage: packaging/release.sh [--source] [--sign KEY]" >&2
    exit 2
}
source_only='' key=''
while [ $# != 0 ]; do
    case $1 in
    --source) source_only=1 ;;
    --sign)
        [ $# -ge 2 ] || usage
        key=$2
        shift
        ;;
    *) usage ;;
    esac
    shift
done
cd "$(dirname "$0")/.."
fail() {
    echo "release: $1" >&2
    exit 1
}
. packaging/release_facts.sh
# Nothing is written, or removed, before these pass.
changed=$(git status --porcelain --untracked-files=no)
[ -z "$changed" ] || fail "uncommitted changes to tracked files: commit or stash them, as the release is
made from the last commit with the version and date that this tree gives:
$changed"
SOURCE_DATE_EPOCH=$(date -u -d "$release_date" +%s)
export SOURCE_DATE_EPOCH
[ "$SOURCE_DATE_EPOCH" -le "$(date +%s)" ] ||
    fail "RELEASE_DATE $release_date (CMakeLists.txt) is in the future: date the release today or earlier"
if [ -n "$key" ]; then
    gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1 || fail "gpg has no secret key '$key' to sign with"
fi
mkdir -p build
rm -rf build/package build/package-work
mkdir build/package build/package-work
out=$(pwd)/build/package
work=$(pwd)/build/package-work

version=$release_version
name=febcheck-$version
commit=$(git rev-parse HEAD)
# A tarball with every member owned by root and dated the release's date,
# the names of any extended headers fixed, compressed without a name or a
# date of its own, to standard output.
reproducible_tar() { # tar option...
    tar -cf - --format=pax --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
        --pax-option="exthdr.name=%d/PaxHeaders/%f,exthdr.mtime=$SOURCE_DATE_EPOCH,delete=atime" \
        --pax-option="globexthdr.name=pax_global_header,globexthdr.mtime=$SOURCE_DATE_EPOCH,delete=ctime" \
        "$@" | gzip -9n
}

# SHA256SUMS over what is in build/package/, in the same order in every
# locale, signed when a key is given.
publish() {
    (
        cd "$out"
        export LC_ALL=C
        sha256sum -- * >"$work/SHA256SUMS"
        mv "$work/SHA256SUMS" .
        if [ -n "$key" ]; then
            gpg --batch --yes --local-user "$key" --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS
            echo "release: SHA256SUMS signed by $key in SHA256SUMS.asc"
        else
            echo "release: UNSIGNED: no --sign KEY given, so no SHA256SUMS.asc" >&2
        fi
        echo "release: $out"
        ls -l
    )
}

# The source release: what the last commit holds, with the modes that git
# gives it, not those of this checkout; its members in name order, owned by
# root and dated the release's date; the commit's ID in a pax header as
# git archive writes it (git get-tar-commit-id reads it).
mkdir "$work/source"
git -c tar.umask=0022 archive --format=tar --prefix="$name/" HEAD | tar -C "$work/source" -xpf -
(cd "$work/source" && reproducible_tar --sort=name --pax-option="comment=$commit" "$name") \
    >"$out/$name.tar.gz"
rm -rf "$work/source"
if [ -n "$source_only" ]; then
    publish
    exit
fi
unpack() { # directory
    mkdir -p "$1"
    tar -C "$1" -xzf "$out/$name.tar.gz"
}

# Debian's source package (for lintian) and binary packages, and the
# .buildinfo that records their build. The locale is fixed, as the
# .buildinfo records it; the one published leaves out what differs between
# two builds of the same bytes: its Build-Date is the release's, as every
# date in the release, not the clock's, and its DEB_BUILD_OPTIONS lack the
# parallel= that dpkg-buildpackage adds from the number of processors.
unpack "$work/debian"
cp "$out/$name.tar.gz" "$work/debian/febcheck_$version.orig.tar.gz"
(
    cd "$work/debian/$name"
    # shellcheck disable=SC2046 # the names are words
    unset LANG LANGUAGE $(env | sed -n 's/^\(LC_[A-Z_]*\)=.*/\1/p')
    LC_ALL=C.UTF-8 dpkg-buildpackage -us -uc
)
cp "$work"/debian/*.deb "$out"
for buildinfo in "$work"/debian/*.buildinfo; do
    sed -e "s/^Build-Date: .*/Build-Date: $(date -u -R -d "@$SOURCE_DATE_EPOCH")/" \
        -e '/^ DEB_BUILD_OPTIONS=/{s/ *parallel=[0-9]*//; s/=" */="/; /=""$/d}' "$buildinfo" \
        >"$out/$(basename "$buildinfo")"
done

# The programs with no package manager: built, installed stripped into a
# tree of their own, archived with every owner, mode and date fixed and the
# members in name order.
unpack "$work/programs"

# The files that a build's link of febcheck took in, by the linker's own
# list of them, that link run again; the Debian package of a file, or of
# what it links to (a compiler's name is the default version's link).
linked_files() { # build tree
    (cd "$1" && sh -c "$(ninja -t commands febcheck | tail -n 1 |
        sed "s| -o [^ ]* | -Wl,--trace -o '$work/traced' |")") | sed -n 's|^\(/[^(]*\).*|\1|p' |
        LC_ALL=C sort -u
}
package_of() { # file
    local owner
    owner=$(dpkg -S "$(realpath "$1")" 2>/dev/null || dpkg -S "$(realpath -s "$1")") ||
        fail "no Debian package holds $1"
    dpkg-query -W -f '${binary:Package} ${Version} (${source:Package} ${source:Version})\n' \
        "${owner%%: *}"
}
# Beside an installed tree's licence: BUNDLED, which lists the Debian
# packages whose code the static programs hold (the C library, the
# compiler's runtime and, for Windows, mingw-w64's), those packages'
# copyright files, and the licence texts that those name in
# /usr/share/common-licenses/.
bundle_notices() { # folder of the licence, platform, linked packages
    local package copyright licence
    cat >"$1/BUNDLED" <<END
febcheck $version for $2: the programs are linked statically and hold code
of these Debian packages (each one's source package and version in brackets):

  ${3//$'\n'/$'\n'  }

Each package's copyright file, with its licences, is beside this file as
copyright.NAME, NAME being the package's documentation folder; the
licence texts that those files name in /usr/share/common-licenses/ are
here as common-licenses.LICENCE. A source package's code, as built, is
at https://snapshot.debian.org/package/SOURCE/VERSION/. The programs' own
source is febcheck-$version.tar.gz, from the same place as this archive:
with it the programs can be linked again with a changed library.
END
    for package in $(echo "$3" | cut -d' ' -f1); do
        copyright=$(realpath "/usr/share/doc/${package%%:*}/copyright")
        install -m 644 "$copyright" "$1/copyright.$(basename "$(dirname "$copyright")")"
        grep -o '/usr/share/common-licenses/[A-Za-z0-9.+_-]*[A-Za-z0-9+]' "$copyright" || true
    done | LC_ALL=C sort -u | while read -r licence; do
        [ -f "$licence" ] || fail "$licence, which a copyright file names, is not there"
        install -m 644 "$licence" "$1/common-licenses.$(basename "$licence")"
    done
}
# A record of an archive's build, as the .buildinfo is of the .deb's: its
# source, commit and date, how it was configured, and the Debian packages
# of the tools, of the C library and of all that the link took in.
build_record() { # build tree, archive, configure command, linked packages
    local build_tree=$1 compiler compiler_package version binutils libc cmake ninja
    cached() { sed -n "s/^$1:[A-Z]*=//p" "$build_tree/CMakeCache.txt"; }
    compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake)
    compiler_package=$(package_of "$compiler")
    version=$("$compiler" --version | head -n 1)
    binutils=$(package_of "$(cached CMAKE_LINKER)")
    libc=$(package_of "$(linked_files "$1" | grep -E '/lib(c|msvcrt)\.a$' | head -n 1)")
    cmake=$(package_of "$(cached CMAKE_COMMAND)")
    ninja=$(package_of "$(cached CMAKE_MAKE_PROGRAM)")
    cat <<END
Artifact: $2
Checksum-Sha256: $(sha256sum <"$out/$2" | cut -d' ' -f1)
Source: $name.tar.gz
Source-Checksum-Sha256: $(sha256sum <"$out/$name.tar.gz" | cut -d' ' -f1)
Commit: $commit
Source-Date-Epoch: $SOURCE_DATE_EPOCH
Build-Architecture: $(dpkg --print-architecture)
Configure: $3
Compiler: $compiler_package, $version
Binutils: $binutils
C-Library: $libc
CMake: $cmake
Ninja: $ninja
Linked:
 ${4//$'\n'/$'\n' }
END
}

# The `programs` build, for this machine and, with a toolchain file, for
# the others, in a build tree named after its platform; installed, with
# the notices of what it bundles, and archived: for Linux, a tarball that
# holds the files and the link alone, no folders (unpacked into a prefix,
# by any tar, it adds those and leaves the folders there as they were; and
# its listing is what to remove); for Windows, a zip; then the record of
# the build.
for build in $release_platforms; do
    platform=${build%%:*}
    toolchain=${build#*:}
    source_tree=$work/programs/$name
    tree=$source_tree/build/$platform
    (
        cd "$source_tree"
        cmake --preset programs -B "build/$platform" \
            ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$(pwd)/cmake/toolchains/$toolchain.cmake"}
        cmake --build "build/$platform"
    )
    stage=$name-$platform
    cmake --install "$tree" --strip --prefix "$work/stage/$stage"
    linked=$(linked_files "$tree" | while read -r file; do package_of "$file"; done | LC_ALL=C sort -u)
    # Beside the licence: at the top on Windows, in the documentation folder elsewhere.
    docs=$work/stage/$stage
    [ -e "$docs/LICENSE" ] || docs=$docs/share/doc/febcheck
    bundle_notices "$docs" "$platform" "$linked"
    (
        cd "$work/stage"
        case $platform in
        windows-*)
            archive=$stage.zip
            find "$stage" -type f | LC_ALL=C sort >"$work/zip-members"
            cmake -E tar cf "$out/$archive" --format=zip --files-from="$work/zip-members"
            strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$out/$archive"
            ;;
        *)
            archive=$stage.tar.gz
            find "$stage" ! -type d | LC_ALL=C sort |
                reproducible_tar --mode=go-w,a+rX --no-recursion --verbatim-files-from -T - >"$out/$archive"
            ;;
        esac
        build_record "$tree" "$archive" \
            "cmake --preset programs${toolchain:+ -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$toolchain.cmake}" \
            "$linked" >"$out/$stage.buildinfo"
    )
done

publish
