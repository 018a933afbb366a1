#!/bin/sh
# Checks the release in build/package/ with the field's tools (lintian,
# dpkg-source -x, autopkgtest, rpmbuild with and without its tests, rpmlint),
# and for what a user relies on and no packaging tool checks.
set -eu
if [ "$(id -u)" != 0 ]; then
    echo "check_packages: needs root, for autopkgtest's chroot testbed: run sudo $0" >&2
    exit 1
fi
unset CDPATH # a relative cd would follow it out of this tree
cd "$(dirname "$0")/.."
. packaging/release_facts.sh
# shellcheck source=packaging/as_user.sh
. packaging/as_user.sh
. tests/ctest_skipped.sh
source=$(pwd)
out=$source/build/package
built=$source/build/package-work
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
cd "$out"

# How many tests a log's ctest passed; one that did not run fails.
tests_passed() { # log, what
    skipped=$(ctest_skipped "$1")
    [ -z "$skipped" ] || fail "$2 skipped tests: $skipped"
    grep -cE '^ *[0-9]+/[0-9]+ Test +#.* Passed' "$1" || fail "$2 passed no test"
}

name=febcheck-$release_version
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
deb=febcheck_${version}_$(dpkg --print-architecture).deb

# lintian on the .changes: among its warnings, a program not stripped.
echo "lintian:"
lintian --fail-on error,warning --display-info "$built/debian/${deb%.deb}.changes"

# Every program's hardening, read from its build tree, which has the symbols.
hardened() { # build tree, suffix of the programs' names
    for program in febcheck febquick; do
        "$source/tests/hardening.sh" "$1/$program$2" "$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$1/CMakeCache.txt")"
    done
}
hardened "$built/debian/$name/obj-$(dpkg-architecture -qDEB_HOST_MULTIARCH)" ""

# The portable programs: installed with the README's commands, answering;
# stripped, with no interpreter or library needs; with this machine's libc6.
libc=$(dpkg-query -W -f '${Version}' "libc6-dev:$(dpkg --print-architecture)")
for build in $release_platforms; do
    platform=${build%%:*}
    unpacked=$work/$platform
    mkdir "$unpacked"
    echo "$platform:"
    if [ "${platform%%-*}" = windows ]; then
        (cd "$unpacked" && cmake -E tar xf "$out/$name-$platform.zip")
        "$source/tests/windows/download.sh" "$unpacked/$name-$platform"
        hardened "$built/programs/$name/build/$platform" .exe
        continue
    fi
    arch=${platform#linux-}
    launcher=
    [ "$arch" = "$(uname -m)" ] || launcher=qemu-$arch
    # shellcheck disable=SC2086 # the launcher is words
    "$source/tests/install.sh" "$out/$name-$platform.tar.gz" $launcher
    tar -xf "$name-$platform.tar.gz" -C "$unpacked" --strip-components=1
    for program in febcheck febquick; do
        headers=$(readelf -hldSVW "$unpacked/bin/$program")
        for mark in 'Requesting program interpreter' '(NEEDED)' 'Version needs' '\.symtab'; do
            echo "$headers" | grep -q "$mark" && fail "$platform's $program has $mark"
        done
        echo "$platform $program: $(echo "$headers" | grep -E 'Type:|Machine:' | tr -s ' ' | tr '\n' ' ')" \
            "stripped; no interpreter, no NEEDED, no version needs"
    done
    hardened "$built/programs/$name/build/$platform" ""
    grep -q "^  libc6-dev:[a-z0-9]* $libc, " "$unpacked/share/doc/febcheck/BUNDLED" ||
        fail "$platform's BUNDLED names no libc6-dev $libc: $(cat "$unpacked/share/doc/febcheck/BUNDLED")"
done

# The source tarball: no repository or build output, the recipes at its top,
# members root's and of the release's date, the last commit's ID.
listing=$(tar -tzf "$name.tar.gz")
echo "$listing" | grep -E "^$name/(\\.git|build)/" && fail "$name.tar.gz holds .git or build output"
for recipe in febcheck.spec debian/control debian/rules debian/changelog; do
    echo "$listing" | grep -qx "$name/$recipe" || fail "$name.tar.gz has no $recipe"
done
other=$(TZ=UTC0 tar --full-time -tvzf "$name.tar.gz" | grep -v " 0/0 .* $release_date 00:00:00 $name/") &&
    fail "$name.tar.gz: members not owned by 0/0 or not dated $release_date: $other"
[ "$(gzip -dc "$name.tar.gz" | git get-tar-commit-id)" = "$(git -C "$source" rev-parse HEAD)" ] ||
    fail "$name.tar.gz does not name the last commit in its pax header"

# The .dsc unpacks, with CMakeLists.txt's version and date in its changelogs.
dpkg-source -x "febcheck_$version.dsc" "$work/source"
rpm_query() { # format: the recipe's, without the build's %{?dist}
    rpmspec -q --srpm --undefine dist --qf "$1" "$work/source/febcheck.spec"
}
release=$(rpm_query '%{VERSION}-%{RELEASE}')
entry=$(rpm_query '%{CHANGELOGNAME}') # its author line ends in the version it is for
debian_time=$(dpkg-parsechangelog -l "$work/source/debian/changelog" -S Timestamp)
spec_time=$(rpm_query '%{CHANGELOGTIME}')
for found in "debian/changelog's version:${version%-*}:$release_version" \
    "debian/changelog's date:$(date -u -d "@$debian_time" +%F):$release_date" \
    "febcheck.spec's version:$(rpm_query '%{VERSION}'):$release_version" \
    "febcheck.spec's last %changelog entry's version-release:${entry##* - }:$release" \
    "febcheck.spec's last %changelog entry's date:$(date -u -d "@$spec_time" +%F):$release_date"; do
    what=${found%%:*} values=${found#*:}
    [ "${values%%:*}" = "${values#*:}" ] || fail "$what is ${values%%:*}, not ${values#*:}"
done
echo "versions: $release_version of $release_date in CMakeLists.txt, debian/changelog ($version)" \
    "and febcheck.spec ($release)"

# autopkgtest in a fresh Debian of this machine's suite, sources and proxy, by
# the chroot backend (the unshare one would need subordinate ids).
list='' parts=''
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
set --
for sources in "$list" "$parts"*.list "$parts"*.sources; do
    # Files of comments alone, as sources.list is beside deb822 files, are left out.
    if grep -qsv '^[[:space:]]*\(#\|$\)' "$sources"; then set -- "$@" "$sources"; fi
done
[ $# != 0 ] || fail "no apt sources in $list or $parts for the autopkgtest testbed"
apt-config dump Acquire::http::Proxy Acquire::https::Proxy >"$work/proxy.conf"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mmdebstrap --quiet --variant=apt --skip=cleanup/apt/lists --aptopt="$work/proxy.conf" \
    "$suite" "$work/testbed" "$@" || fail "mmdebstrap could not make a $suite testbed from $*"
# shellcheck disable=SC2016 # the inner shell expands its own arguments
unshare --mount --fork sh -c 'mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
    autopkgtest "$2" "$3/" -- chroot "$1"' - "$work/testbed" "$deb" "$work/source" \
    >"$work/autopkgtest.log" 2>&1 || fail "autopkgtest failed: $(tail -n 30 "$work/autopkgtest.log")"
passed=$(tests_passed "$work/autopkgtest.log" autopkgtest)
echo "autopkgtest: $passed process tests passed" \
    "against the installed programs"

# febcheck.spec by Debian's rpm with Fedora's macros but not its packages:
# --without check, which runs and asks for no tests; then with them.
rpm_top=$source/build/rpmbuild
rpm_build() { # log, rpmbuild option...
    log=$work/$1
    shift
    as_user rm -rf "$rpm_top"
    as_user mkdir -p "$rpm_top/tmp"
    as_user rpmbuild -ta --nodeps --load "$source/packaging/fedora-defaults.macros" \
        --define "_topdir $rpm_top" --define "_tmppath $rpm_top/tmp" "$@" "$name.tar.gz" >"$log" 2>&1 ||
        fail "rpmbuild -ta $* failed: $(tail -n 20 "$log")"
}
rpm_build rpm-without-check.log --without check
grep -q '^+ /usr/bin/ctest ' "$log" && fail "rpmbuild --without check ran the tests"
asked_for=$(rpm -qp --requires "$rpm_top"/SRPMS/*.src.rpm | grep -v '^rpmlib(')
test_tools=$(echo "$asked_for" | grep -E '^(gtest-devel|mandoc|groff-base)') &&
    fail "the source package built --without check asks for $test_tools"
echo "rpmbuild --without check: built, no tests run; asks for $(echo "$asked_for" | tr '\n' ' ')"
rpm_build rpm.log
compile=$(grep -m1 -- ' -c .*calendar/answer\.cpp' "$log") || fail "rpmbuild compiled no calendar/answer.cpp"
[ "$(echo "$compile" | tr ' ' '\n' | grep -cx -- -O2)" = 1 ] || fail "rpmbuild's compile line: $compile"
rpms=$rpm_top/RPMS/$(uname -m)
sources=$(rpm -qpl "$rpms/febcheck-debugsource-$release_version"-*.rpm)
for source_file in calendar/answer.cpp febcheck/febcheck.cpp febquick/febquick.cpp platform/posix.cpp; do
    echo "$sources" | grep -q "/$source_file\$" || fail "-debugsource lacks $source_file"
done
symbols=$(rpm -qpl "$rpms/febcheck-debuginfo-$release_version"-*.rpm)
for program in febcheck febquick; do
    echo "$symbols" | grep -q "^/usr/lib/debug/usr/bin/$program-.*\.debug\$" || fail "-debuginfo lacks $program's symbols"
done
passed=$(tests_passed "$log" rpmbuild)
echo "rpmbuild with its tests: $passed passed; both programs' symbols in" \
    "-debuginfo, their sources in -debugsource; compiled with: ${compile%% -o *}"
# The debug packages are rpm's own making, not the recipe's.
echo "rpmlint:"
rpmlint -c "$source/packaging/rpmlint.toml" "$rpms/febcheck-$release_version"-*.rpm \
    "$rpm_top"/SRPMS/*.rpm "$work/source/febcheck.spec"
echo "check_packages: all checks passed"
