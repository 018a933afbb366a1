#!/bin/sh
# Shows that the release reproduces: reprotest makes it twice from a clone,
# varying all but the user and group (which need a second account with
# password-less sudo), the environment with a caller's flags as they would
# reach the programs (dpkg-buildflags' settings file too), and compares the
# artifacts and the build records, not dpkg's .buildinfo, which holds the
# clock. The release's own environment keeps the varied home, locale, time
# zone and faketime's clock from its builds: for those, the second build
# shows that a caller's do not reach them. The packages' tests are left
# out: the packages stage runs them.
set -eu
unset CDPATH # a relative cd would follow it out of this tree
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q . "$work/febcheck"
cd "$work/febcheck"
caller='MAKEFLAGS=DEB_CXXFLAGS_MAINT_APPEND=-O0;DEB_CXXFLAGS_MAINT_APPEND=-O0;CXXFLAGS=-O0'
# reprotest takes each value as a pattern that it draws a string from: a
# path's special characters are escaped.
config=$(echo "$work/config" | sed 's/[][\\.*+?(){}|^$]/\\&/g')
caller="$caller;LDFLAGS=-Wl\\x2c-z\\x2clazy;DEB_BUILD_OPTIONS=noopt nostrip;XDG_CONFIG_HOME=$config"
mkdir -p "$work/config/dpkg"
echo 'APPEND CXXFLAGS -O0' >"$work/config/dpkg/buildflags.conf"
# shellcheck disable=SC2016 # the build's shell expands it
reprotest --vary=-user_group --vary="environment.variables+=$caller" --store-dir="$work/results" \
    -c 'DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS-}" packaging/release.sh' . \
    'build/package/SHA256SUMS build/package/*.tar.* build/package/*.zip build/package/*.deb build/package/*.dsc build/package/*.build-record'
