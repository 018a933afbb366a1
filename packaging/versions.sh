#!/bin/sh
# Checks that the changelogs agree with the release's version and date as
# the build reads them (CMakeLists.txt): the last entry of debian/changelog
# is for that version, on that day; so is febcheck.spec's last %changelog
# entry, whose version and release are its Version and Release.
# Checks the source it is part of.
set -eu
unset CDPATH # a relative cd would follow it out of this tree
cd "$(dirname "$0")/.."
. packaging/release_facts.sh

fail() {
    echo "versions: $1" >&2
    exit 1
}
day() { # a date as its changelog writes it
    date -u -d "$1" +%F
}

debian=$(sed -n '1s/^febcheck (\([^)]*\)).*/\1/p' debian/changelog)
[ "${debian%-*}" = "$release_version" ] ||
    fail "debian/changelog's last entry is for $debian, the release is $release_version"
debian_day=$(day "$(sed -n 's/^ -- .*>  //p' debian/changelog | head -n 1)")
[ "$debian_day" = "$release_date" ] ||
    fail "debian/changelog's last entry is dated $debian_day, the release $release_date"

rpm_version=$(sed -n 's/^Version: *//p' febcheck.spec)
[ "$rpm_version" = "$release_version" ] ||
    fail "febcheck.spec has Version $rpm_version, the release is $release_version"
release=$(sed -n 's/^Release: *\([^%]*\).*/\1/p' febcheck.spec)
entry=$(sed -n '/^%changelog/{n;p;q}' febcheck.spec)
[ "${entry##* - }" = "$rpm_version-$release" ] ||
    fail "febcheck.spec's last %changelog entry is for ${entry##* - }, not its $rpm_version-$release"
rpm_day=$(day "$(echo "$entry" | cut -d' ' -f3-5)")
[ "$rpm_day" = "$release_date" ] ||
    fail "febcheck.spec's last %changelog entry is dated $rpm_day, the release $release_date"
echo "versions: $release_version of $release_date in CMakeLists.txt, debian/changelog ($debian)" \
    "and febcheck.spec ($rpm_version-$release)"
