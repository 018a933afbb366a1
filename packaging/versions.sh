#!/bin/sh
# Checks that the last entries of debian/changelog and febcheck.spec's
# %changelog carry the version and date of CMakeLists.txt, each read by
# its own tool; lintian and rpmlint check each recipe alone, never
# against CMakeLists.txt.
set -eu
unset CDPATH # a relative cd would follow it out of this tree
cd "$(dirname "$0")/.."
. packaging/release_facts.sh

fail() {
    echo "versions: $1" >&2
    exit 1
}
day() { # seconds since the epoch
    date -u -d "@$1" +%F
}

debian=$(dpkg-parsechangelog -S Version)
[ "${debian%-*}" = "$release_version" ] ||
    fail "debian/changelog's last entry is for $debian, the release is $release_version"
debian_day=$(day "$(dpkg-parsechangelog -S Timestamp)")
[ "$debian_day" = "$release_date" ] ||
    fail "debian/changelog's last entry is dated $debian_day, the release $release_date"

# The version and release without the build's %{?dist}; the last entry's
# date, and its author line, which ends in the version it is for.
rpm() { # query format
    rpmspec -q --srpm --undefine dist --qf "$1" febcheck.spec
}
rpm_version=$(rpm '%{VERSION}')
[ "$rpm_version" = "$release_version" ] ||
    fail "febcheck.spec has Version $rpm_version, the release is $release_version"
release=$(rpm '%{VERSION}-%{RELEASE}')
entry=$(rpm '%{CHANGELOGNAME}')
[ "${entry##* - }" = "$release" ] ||
    fail "febcheck.spec's last %changelog entry is for ${entry##* - }, not its $release"
rpm_day=$(day "$(rpm '%{CHANGELOGTIME}')")
[ "$rpm_day" = "$release_date" ] ||
    fail "febcheck.spec's last %changelog entry is dated $rpm_day, the release $release_date"
echo "versions: $release_version of $release_date in CMakeLists.txt, debian/changelog ($debian)" \
    "and febcheck.spec ($release)"
