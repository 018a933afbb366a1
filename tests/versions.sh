#!/bin/sh
# Checks that the release's version and date are one wherever they are
# written: the build's version (VERSION), debian/changelog's last entry,
# and the .spec's Version and last %changelog entry, whose day must be
# that of the Debian entry.
set -eu
source=$1
version=$2

fail() {
    echo "versions: $1" >&2
    exit 1
}

debian=$(sed -n '1s/^febcheck (\([^)]*\)).*/\1/p' "$source/debian/changelog")
[ "${debian%-*}" = "$version" ] ||
    fail "debian/changelog says $debian, the build says $version"
spec=$(sed -n 's/^Version: *//p' "$source/febcheck.spec")
[ "$spec" = "$version" ] || fail "febcheck.spec says Version $spec, the build says $version"
release=$(sed -n 's/^Release: *\([^%]*\).*/\1/p' "$source/febcheck.spec")
entry=$(sed -n '/^%changelog/{n;p;q}' "$source/febcheck.spec")
[ "${entry##* - }" = "$version-$release" ] ||
    fail "febcheck.spec's last %changelog entry is for ${entry##* - }, not $version-$release"

debian_day=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$source/debian/changelog" | head -n 1)" +%F)
spec_day=$(date -u -d "$(echo "$entry" | cut -d' ' -f3-5)" +%F)
[ "$debian_day" = "$spec_day" ] ||
    fail "debian/changelog is dated $debian_day, febcheck.spec's %changelog $spec_day"
echo "versions: $version of $debian_day in CMake, debian/changelog and febcheck.spec"
