#!/bin/sh
# Checks that the last entries of debian/changelog and febcheck.spec's
# %changelog carry the version and date of CMakeLists.txt, each read by its
# own tool: lintian and rpmlint check each recipe alone.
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
# The recipe's version and release without the build's %{?dist}, and its
# last entry, whose author line ends in the version it is for.
rpm() { # query format
    rpmspec -q --srpm --undefine dist --qf "$1" febcheck.spec
}
debian=$(dpkg-parsechangelog -S Version)
release=$(rpm '%{VERSION}-%{RELEASE}')
entry=$(rpm '%{CHANGELOGNAME}')
for found in "debian/changelog's version:${debian%-*}:$release_version" \
    "debian/changelog's date:$(day "$(dpkg-parsechangelog -S Timestamp)"):$release_date" \
    "febcheck.spec's version:$(rpm '%{VERSION}'):$release_version" \
    "febcheck.spec's last %changelog entry's version:${entry##* - }:$release" \
    "febcheck.spec's last %changelog entry's date:$(day "$(rpm '%{CHANGELOGTIME}')"):$release_date"; do
    what=${found%%:*} values=${found#*:}
    [ "${values%%:*}" = "${values#*:}" ] || fail "$what is ${values%%:*}, not ${values#*:} (CMakeLists.txt)"
done
echo "versions: $release_version of $release_date in CMakeLists.txt, debian/changelog ($debian)" \
    "and febcheck.spec ($release)"
