#!/bin/sh
# Checks the release that packaging/release.sh left in build/package/,
# where lintian, rpmlint and autopkgtest do not reach: the manifest, the
# build records and the signature; the source release and its commit,
# changelogs and RPM builds; the Debian packages; the portable programs,
# installed, answering, and naming what they bundle; every program's
# hardening. Each check below says what it shows.
set -eu
unset CDPATH # a relative cd would follow it out of this tree
cd "$(dirname "$0")/.."
. packaging/release_facts.sh
# shellcheck source=packaging/as_user.sh
. packaging/as_user.sh
source=$(pwd)
out=$source/build/package
built=$source/build/package-work
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

fail() {
    echo "check_packages: $1" >&2
    exit 1
}

# How many tests the ctest in a log passed: one that it did not run fails
# the check, as ./check fails the project's own.
. tests/ctest_skipped.sh
tests_passed() { # log what
    skipped=$(ctest_skipped "$1")
    [ -z "$skipped" ] || fail "$2 skipped tests: $skipped"
    grep -cE '^ *[0-9]+/[0-9]+ Test +#.* Passed' "$1" || fail "$2 passed no test"
}

name=febcheck-$release_version
version=$(dpkg-parsechangelog -S Version)
deb=febcheck_${version}_amd64.deb
dbgsym=febcheck-dbgsym_${version}_amd64.deb
buildinfo=febcheck_${version}_amd64.buildinfo
portable=
for build in $release_platforms; do
    platform=${build%%:*}
    case $platform in
    windows-*) portable="$portable $name-$platform.zip" ;;
    *) portable="$portable $name-$platform.tar.gz" ;;
    esac
done
# The record of a portable archive's build.
record_of() { # archive
    archive=${1%.zip}
    echo "${archive%.tar.gz}.buildinfo"
}
artifacts="$name.tar.gz $deb $dbgsym $buildinfo $portable"
for archive in $portable; do
    artifacts="$artifacts $(record_of "$archive")"
done

cd "$out"
echo "SHA256SUMS:"
sha256sum -c SHA256SUMS
for artifact in $artifacts; do
    grep -q "  $artifact\$" SHA256SUMS || fail "SHA256SUMS does not list $artifact"
done
[ "$(find . -mindepth 1 ! -name SHA256SUMS ! -name SHA256SUMS.asc | wc -l)" = "$(echo "$artifacts" | wc -w)" ] ||
    fail "build/package holds other files than the release's: $(ls)"
# A signature, when there is one, verified with the keys of whoever checks.
if [ -e SHA256SUMS.asc ]; then
    gpg --batch --verify SHA256SUMS.asc SHA256SUMS || fail "SHA256SUMS.asc does not verify SHA256SUMS"
else
    echo "SHA256SUMS: unsigned"
fi

# lintian reads the .changes with the source package beside it; the
# packages it checks are the ones published. Among its errors and warnings:
# a program not stripped or linked statically in the .deb, a file of -dbgsym
# without debug symbols, or not a debug file.
echo "lintian:"
changes=$built/debian/febcheck_${version}_amd64.changes
lintian --fail-on error,warning --display-info "$changes"
for package in $deb $dbgsym; do
    cmp "$package" "$built/debian/$package"
    grep -q "^ $(sha256sum <"$package" | cut -d' ' -f1) $(stat -c %s "$package") $package\$" "$buildinfo" ||
        fail "$buildinfo does not record $package as published"
done
echo "$deb: Depends: $(dpkg-deb -f "$deb" Depends)"

# The objdump that CMake found for a build's target.
objdump_of() { # build tree
    sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$1/CMakeCache.txt"
}
build_id() {
    readelf -nW "$1" | sed -n 's/.*Build ID: *//p'
}

# The published programs as they were before they were stripped (the build
# ID ties them) carry the hardening marks: position independent, RELRO,
# bound at load, stack protector (read from the disassembly of a function
# of ours, whose name stripping removes), read-only headers and constants.
hardened() { # build tree, folder of the published programs
    for program in febcheck febquick; do
        [ "$(build_id "$1/$program")" = "$(build_id "$2/$program")" ] ||
            fail "$1/$program is not the program published as $2/$program"
        "$source/tests/hardening.sh" "$1/$program" "$(objdump_of "$1")"
    done
}
dpkg-deb -x "$deb" "$work/deb"
hardened "$built/debian/$name/obj-x86_64-linux-gnu" "$work/deb/usr/bin"

# A portable archive's record of its build names it, its source's commit
# and the Debian packages that the link took in, among them the C library:
# for Linux, this machine's libc6-dev at the version of the machine's own
# architecture, which the security archive updates. Beside the archive's
# licence, BUNDLED lists the same packages, and each one's copyright file
# is there, with the licence texts that it names.
bundled() { # archive, folder of its licence
    record=$(record_of "$1")
    field() { sed -n "s/^$1: //p" "$record"; }
    [ "$(field Artifact) $(field Checksum-Sha256)" = "$1 $(sha256sum <"$1" | cut -d' ' -f1)" ] ||
        fail "$record does not record $1 as published"
    [ "$(field Commit)" = "$(git -C "$source" rev-parse HEAD)" ] || fail "$record has another commit"
    libc=$(field C-Library)
    case $1 in
    *-linux-*)
        native=$(dpkg-query -W -f '${Version}' "libc6-dev:$(dpkg --print-architecture)")
        echo "$libc" | grep -q "^libc6-dev:[a-z0-9]* $native " ||
            fail "$1 holds the C library $libc, not libc6-dev $native"
        ;;
    esac
    linked=$(sed -n '/^Linked:$/,$s/^ //p' "$record")
    [ -n "$linked" ] || fail "$record lists nothing linked"
    [ "$(sed -n 's/^  //p' "$2/BUNDLED")" = "$linked" ] ||
        fail "$1's BUNDLED does not list what $record says was linked: $linked"
    for package in $(echo "$linked" | cut -d' ' -f1); do
        copyright=$(realpath "/usr/share/doc/${package%%:*}/copyright")
        cmp "$copyright" "$2/copyright.$(basename "$(dirname "$copyright")")" ||
            fail "$1 lacks the copyright file of $package"
        grep -o '/usr/share/common-licenses/[A-Za-z0-9.+_-]*[A-Za-z0-9+]' "$copyright" | while read -r licence; do
            cmp "$licence" "$2/common-licenses.$(basename "$licence")" || fail "$1 lacks $licence"
        done
    done
    echo "$1: built from $(field Commit), with $libc; BUNDLED lists" \
        "$(echo "$linked" | cut -d' ' -f1 | tr '\n' ' ')with their copyright files"
}

# The portable programs, installed and removed with the README's commands
# by the tests' own check, each through the emulator for its machine, so
# that a program for another machine fails to answer; then, unpacked apart,
# stripped, needing neither a program interpreter nor a shared library nor
# a library version, and hardened.
for tarball in "$name"-linux-*.tar.gz; do
    arch=${tarball#"$name"-linux-}
    arch=${arch%.tar.gz}
    launcher=
    [ "$arch" = "$(uname -m)" ] || launcher=qemu-$arch
    echo "$tarball:"
    # shellcheck disable=SC2086 # the launcher is words
    "$source/tests/install.sh" "$out/$tarball" $launcher
    mkdir "$work/$arch"
    tar -xf "$tarball" -C "$work/$arch" --strip-components=1
    for program in febcheck febquick; do
        binary=$work/$arch/bin/$program
        headers=$(readelf -hldSVW "$binary")
        echo "$headers" | grep -q 'Requesting program interpreter' &&
            fail "$binary asks for a program interpreter"
        echo "$headers" | grep -q '(NEEDED)' && fail "$binary needs a shared library"
        echo "$headers" | grep -qi 'version needs' && fail "$binary needs a library version"
        echo "$headers" | grep -q '\.symtab' && fail "$binary is not stripped"
        echo "$arch $program: $(echo "$headers" | grep -E 'Type:|Machine:' | tr -s ' ' | tr '\n' ' ')" \
            "stripped; no interpreter, no NEEDED, no version needs"
    done
    hardened "$built/programs/$name/build/linux-$arch" "$work/$arch/bin"
    bundled "$tarball" "$work/$arch/share/doc/febcheck"
done

# The Windows programs likewise, read before they were stripped: a PE
# program has no build ID, so the one published is tied to the one built
# by the code and data that stripping leaves as they were.
mkdir "$work/windows"
(cd "$work/windows" && cmake -E tar xf "$out/$name-windows-x86_64.zip")
tree=$built/programs/$name/build/windows-x86_64
objdump=$(objdump_of "$tree")
contents() { # program
    "$objdump" -s -j .text -j .rdata -j .data "$1" | grep -v 'file format'
}
for program in febcheck febquick; do
    published=$work/windows/$name-windows-x86_64/bin/$program.exe
    [ "$(contents "$tree/$program.exe")" = "$(contents "$published")" ] ||
        fail "$tree/$program.exe is not the program published as $published"
    "$source/tests/hardening.sh" "$tree/$program.exe" "$objdump"
done
"$source/tests/windows/download.sh" "$work/windows/$name-windows-x86_64"
bundled "$name-windows-x86_64.zip" "$work/windows/$name-windows-x86_64"

# The source release: no repository, no build output; the recipes at its
# top, as rpmbuild -ta and dpkg-buildpackage look for them; every member
# owned by root and dated the release's date; its changelogs agreeing with
# its version and date.
listing=$(tar -tzf "$name.tar.gz")
echo "$listing" | grep -E "^$name/(\\.git|build)/" && fail "$name.tar.gz holds .git or build output"
for recipe in febcheck.spec debian/control debian/rules debian/changelog; do
    echo "$listing" | grep -qx "$name/$recipe" || fail "$name.tar.gz has no $recipe"
done
other=$(TZ=UTC0 tar --full-time -tvzf "$name.tar.gz" | grep -v " 0/0 .* $release_date 00:00:00 $name/") &&
    fail "$name.tar.gz: members not owned by 0/0 or not dated $release_date: $other"
[ "$(gzip -dc "$name.tar.gz" | git get-tar-commit-id)" = "$(git -C "$source" rev-parse HEAD)" ] ||
    fail "$name.tar.gz does not name the last commit in its pax header"
mkdir "$work/source"
tar -C "$work/source" -xzf "$name.tar.gz"
"$work/source/$name/packaging/versions.sh"

# The Debian package's autopkgtest (debian/tests/) from the source release:
# the programs' process tests against the published .deb's programs as
# installed, in a fresh Debian 12 made by mmdebstrap from this machine's
# own apt sources and proxy (the mirror or proxy that serves the machine
# serves it), by the chroot backend (as root: the unshare backend would
# need root to have subordinate ids), the tests' packages installed by
# autopkgtest as debian/tests/control asks. The chroot gets /proc and /dev
# in a mount namespace of its own, which ends with it.
echo "autopkgtest:"
testbed=$work/testbed
list='' parts=''
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
set --
for sources in "$list" "$parts"*.list "$parts"*.sources; do
    # Files of comments alone, as sources.list is beside deb822 files, are left out.
    if grep -qsv '^[[:space:]]*\(#\|$\)' "$sources"; then set -- "$@" "$sources"; fi
done
[ $# != 0 ] || fail "no apt sources in $list or $parts for the autopkgtest testbed"
apt-config dump Acquire::http::Proxy Acquire::https::Proxy >"$work/proxy.conf"
mmdebstrap --quiet --variant=apt --skip=cleanup/apt/lists --aptopt="$work/proxy.conf" \
    bookworm "$testbed" "$@" || fail "mmdebstrap could not make the autopkgtest testbed from $*"
# shellcheck disable=SC2016 # the inner shell expands its own arguments
unshare --mount --fork sh -c 'mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
    autopkgtest "$2" "$3/" -- chroot "$1"' - "$testbed" "$deb" "$work/source/$name" \
    >"$work/autopkgtest.log" 2>&1 || fail "autopkgtest failed: $(tail -n 30 "$work/autopkgtest.log")"
passed=$(tests_passed "$work/autopkgtest.log" autopkgtest)
echo "autopkgtest: $passed process tests passed against the installed programs;" \
    "$(grep -m1 -E '^programs +' "$work/autopkgtest.log")"

# febcheck.spec, built from the source release by Debian's rpm (rpmbuild
# -ta) with Fedora's default debug packages and its CMake macros turned on
# (packaging/fedora-defaults.macros), which Debian's rpm lacks: not Fedora's
# compiler, flags or packages. First --without check, which asks for
# none of the tests' tools and runs none, then with its tests (%check), its
# sources collected in -debugsource and its symbols in -debuginfo; the
# packages that the recipe describes, and the recipe, linted. Debian's rpm
# database knows none of the packages that the recipe asks for, so they are
# not asked for: --nodeps. rpmbuild's folders are the build tree's.
rpm_top=$source/build/rpmbuild
rpm_build() { # [rpmbuild option...]
    as_user rm -rf "$rpm_top"
    as_user mkdir -p "$rpm_top/tmp"
    as_user rpmbuild -ta --nodeps --load "$source/packaging/fedora-defaults.macros" \
        --define "_topdir $rpm_top" --define "_tmppath $rpm_top/tmp" "$@" "$name.tar.gz"
}
rpm_build --without check >"$work/rpm-without-check.log" 2>&1 ||
    fail "rpmbuild -ta --without check failed: $(tail -n 20 "$work/rpm-without-check.log")"
grep -q '^+ /usr/bin/ctest ' "$work/rpm-without-check.log" && fail "rpmbuild --without check ran the tests"
asked_for=$(rpm -qp --requires "$rpm_top"/SRPMS/*.src.rpm | grep -v '^rpmlib(')
test_tools=$(echo "$asked_for" | grep -E '^(gtest-devel|mandoc|groff-base)') &&
    fail "the source package built --without check asks for $test_tools"
echo "rpmbuild --without check: built, no tests run; asks for $(echo "$asked_for" | tr '\n' ' ')"
rpm_build >"$work/rpm.log" 2>&1 || fail "rpmbuild -ta failed: $(tail -n 20 "$work/rpm.log")"
grep -q '^+ /usr/bin/ctest ' "$work/rpm.log" || fail "rpmbuild ran no tests"
passed=$(tests_passed "$work/rpm.log" rpmbuild)
rpms=$rpm_top/RPMS/$(uname -m)
sources=$(rpm -qpl "$rpms/febcheck-debugsource-$release_version"-*.rpm)
for source_file in calendar/answer.cpp febcheck/febcheck.cpp febquick/febquick.cpp platform/posix.cpp; do
    echo "$sources" | grep -q "/$source_file\$" || fail "-debugsource lacks $source_file"
done
symbols=$(rpm -qpl "$rpms/febcheck-debuginfo-$release_version"-*.rpm)
for program in febcheck febquick; do
    echo "$symbols" | grep -q "^/usr/lib/debug/usr/bin/$program-.*\.debug\$" ||
        fail "-debuginfo lacks the symbols of $program"
done
echo "rpmbuild with its tests: $passed passed," \
    "$(echo "$sources" | grep -c '\.[ch]pp$') sources in -debugsource," \
    "both programs' symbols in -debuginfo"
# The debug packages are rpm's own making, not the recipe's.
echo "rpmlint:"
rpmlint -c "$source/packaging/rpmlint.toml" "$rpms/febcheck-$release_version"-*.rpm \
    "$rpm_top"/SRPMS/*.rpm "$work/source/$name/febcheck.spec"
for rpm in "$rpm_top"/RPMS/*/*.rpm; do
    echo "$(basename "$rpm"): Requires: $(rpm -qp --requires "$rpm" | grep -v '^rpmlib(' | tr '\n' ' ')"
done
echo "check_packages: all artifacts good"
