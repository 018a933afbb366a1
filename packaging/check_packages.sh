#!/bin/sh
# Checks the release that packaging/release.sh left in build/package/:
# the manifest and every artifact in it; the source release, its
# changelogs against its version and date (packaging/versions.sh), and its
# febcheck.spec built by Debian's rpm with Fedora's default debug packages
# and CMake macros turned on, with and without its tests, and linted; the
# Debian packages (with their source package) under lintian, and their
# autopkgtest; the programs stripped in the .deb and their symbols in its -dbgsym under
# their build IDs; the portable programs needing no shared library and no C
# library version, and answering, on arm64 under qemu; the hardening marks
# of every program.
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
tests_passed() { # log what
    if grep -A 20 '^The following tests did not run:' "$1" >&2; then fail "$2 skipped tests"; fi
    grep -cE '^ *[0-9]+/[0-9]+ Test +#.* Passed' "$1" || fail "$2 passed no test"
}

name=febcheck-$release_version
version=$(dpkg-parsechangelog -S Version)
deb=febcheck_${version}_amd64.deb
dbgsym=febcheck-dbgsym_${version}_amd64.deb
artifacts="$name.tar.gz $deb $dbgsym $name-linux-x86_64.tar.gz $name-linux-aarch64.tar.gz
    $name-windows-x86_64.zip"

cd "$out"
echo "SHA256SUMS:"
sha256sum -c SHA256SUMS
for artifact in $artifacts; do
    grep -q "  $artifact\$" SHA256SUMS || fail "SHA256SUMS does not list $artifact"
done
[ "$(find . -mindepth 1 ! -name SHA256SUMS | wc -l)" = "$(echo "$artifacts" | wc -w)" ] ||
    fail "build/package holds other files than the release's: $(ls)"

# lintian reads the .changes with the source package beside it; the
# packages it checks are the ones published.
echo "lintian:"
changes=$built/debian/febcheck_${version}_amd64.changes
lintian --fail-on error,warning --display-info "$changes"
for package in $deb $dbgsym; do
    cmp "$package" "$built/debian/$package"
done
echo "$deb: Depends: $(dpkg-deb -f "$deb" Depends)"

build_id() {
    readelf -nW "$1" | sed -n 's/.*Build ID: *//p'
}

fail_unless_stripped() {
    readelf -SW "$1" | grep -q '\.symtab' && fail "$1 is not stripped"
    return 0
}

# Stripped programs, linked dynamically; their symbols in the debug
# package at the path that gdb derives from each program's build ID.
symbols_for() { # program, unpacked debug package
    id=$(build_id "$1")
    [ -n "$id" ] || fail "$1 has no build ID"
    symbols=$2/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
    readelf -SW "$symbols" 2>/dev/null | grep -q '\.debug_info' ||
        fail "no debug information for $1 at $symbols"
}
dpkg-deb -x "$deb" "$work/deb"
dpkg-deb -x "$dbgsym" "$work/dbgsym"
for program in febcheck febquick; do
    binary=$work/deb/usr/bin/$program
    readelf -lW "$binary" | grep -q 'Requesting program interpreter' ||
        fail "$binary is not linked dynamically"
    fail_unless_stripped "$binary"
    symbols_for "$binary" "$work/dbgsym"
    [ "$(echo 2000 29 | "$binary")" = 1 ] || fail "$binary gave a wrong answer"
done
echo "$deb: programs stripped, their symbols by build ID in -dbgsym"

# The portable programs, installed with the README's command (Installing),
# here into a prefix of the check's own that has its folders already: they
# stay as they were. As root, as that command runs, the folders are also of
# group staff, as /usr/local stays on a Debian system upgraded from an old
# release: tar as root gives what it unpacks the archive's owners. The
# prefix's name has a space, and beside it is a file named like its first
# word, which the removal must leave.
# shellcheck source=tests/prefix.sh
. "$source/tests/prefix.sh"
for platform in x86_64:X86-64: aarch64:AArch64:qemu-aarch64; do
    arch=${platform%%:*}
    machine=$(echo "$platform" | cut -d: -f2)
    emulator=$(echo "$platform" | cut -d: -f3)
    prefix="$work/$arch/My Programs"
    if [ "$(id -u)" = 0 ]; then prefix_make "$prefix" staff; else prefix_make "$prefix"; fi
    echo "not installed" >"$work/$arch/My"
    prefix_list "$prefix" >"$work/$arch.before"
    touch "$work/$arch.installing"
    tar -xf "$name-linux-$arch.tar.gz" -C "$prefix" --strip-components=1
    prefix_list "$prefix" >"$work/$arch.installed"
    prefix_kept "$work/$arch.before" "$work/$arch.installed"
    prefix_dates "$prefix" "$work/$arch.installing"
    echo "$arch: added $(comm -13 "$work/$arch.before" "$work/$arch.installed" | cut -d' ' -f1 |
        uniq | tr '\n' ' ')"
    [ "$(readlink "$prefix/share/man/man1/febquick.1.gz")" = febcheck.1.gz ] ||
        fail "$arch: no manual page for febquick"
    [ -f "$prefix/share/man/man1/febcheck.1.gz" ] || fail "$arch: no manual page"
    cmp "$prefix/share/doc/febcheck/LICENSE" "$source/LICENSE"
    for program in febcheck febquick; do
        binary=$prefix/bin/$program
        headers=$(readelf -hldVW "$binary")
        echo "$headers" | grep -q "Machine:.*$machine" || fail "$binary is not for $machine"
        echo "$headers" | grep -q 'Requesting program interpreter' &&
            fail "$binary asks for a program interpreter"
        echo "$headers" | grep -q '(NEEDED)' && fail "$binary needs a shared library"
        echo "$headers" | grep -qi 'version needs' && fail "$binary needs a library version"
        fail_unless_stripped "$binary"
        answer=$(echo 2000 29 | $emulator "$binary")
        [ "$answer" = 1 ] || fail "$binary answered '$answer' to 2000 29"
        echo "$arch $program: $(echo "$headers" | grep -E 'Type:|Machine:' | tr -s ' ' | tr '\n' ' ')" \
            "no interpreter, no NEEDED, no version needs; 2000 29 -> $answer${emulator:+ (under $emulator)}"
    done
done
# The objdump that CMake found for a build's target.
objdump_of() { # build tree
    sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$1/CMakeCache.txt"
}

# The published programs as they were before they were stripped (the build
# ID ties them) carry the hardening marks: position independent, RELRO,
# bound at load, stack protector (read from the disassembly of a function
# of ours, whose name stripping removes), read-only headers and constants.
for build in "$built/debian/$name/obj-x86_64-linux-gnu:$work/deb/usr/bin" \
    "$built/programs/$name/build/linux-x86_64:$work/x86_64/My Programs/bin" \
    "$built/programs/$name/build/linux-aarch64:$work/aarch64/My Programs/bin"; do
    tree=${build%%:*}
    for program in febcheck febquick; do
        [ "$(build_id "$tree/$program")" = "$(build_id "${build#*:}/$program")" ] ||
            fail "$tree/$program is not the program published as ${build#*:}/$program"
        "$source/tests/hardening.sh" "$tree/$program" "$(objdump_of "$tree")"
    done
done

# The portable programs removed with the README's command, which takes the
# archive's listing (files and a link, no folders) and the licence's own
# folder: each prefix as it was before the install.
for tarball in "$name"-linux-*.tar.gz; do
    arch=${tarball#"$name"-linux-}
    arch=${arch%.tar.gz}
    prefix="$work/$arch/My Programs"
    touch "$work/$arch.removing"
    tar -tzf "$tarball" | grep -vF .. | sed "s|^[^/]*|$prefix|" | xargs -d '\n' rm -- &&
        rmdir "$prefix/share/doc/febcheck"
    [ -e "$work/$arch/My" ] || fail "$arch: the removal took $work/$arch/My"
    prefix_list "$prefix" >"$work/$arch.removed"
    prefix_same "$work/$arch.before" "$work/$arch.removed"
    prefix_dates "$prefix" "$work/$arch.removing"
    echo "$arch: removed, the prefix as it was"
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
    "$source/tests/hardening-pe.sh" "$tree/$program.exe" "$objdump"
done
cmp "$work/windows/$name-windows-x86_64/LICENSE" "$source/LICENSE"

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
