#!/bin/sh
# Shows that the release reproduces: Debian's reprotest makes it twice
# from a clone of the last commit (packaging/release.sh), the second time
# with the build's path, the clock (which reaches the caller alone: the
# builds' allow-list leaves out faketime's LD_PRELOAD), the time zone, the locale, the umask,
# the home directory, the search path, the number of processors, the
# kernel version, address randomisation, the host and domain names, the
# order in which directories list their files and the environment changed,
# and compares the artifacts (not the build records, which hold the
# clock) byte for byte. The environment gets, beside reprotest's own
# variables, what a caller's could hold that would change the programs:
# compiler and linker flags, dpkg-buildflags' additions, directly and
# through MAKEFLAGS (which debian/rules would read), and DEB_BUILD_OPTIONS
# that would change the packages.
#
# The user and group are not varied: reprotest needs a second account with
# password-less sudo for that. The packages' tests are left out (nocheck;
# the packages stage runs them).
set -eu
unset CDPATH # a relative cd would follow it out of this tree
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q . "$work/febcheck"
cd "$work/febcheck"
caller='MAKEFLAGS=DEB_CXXFLAGS_MAINT_APPEND=-O0;DEB_CXXFLAGS_MAINT_APPEND=-O0;CXXFLAGS=-O0'
caller="$caller;LDFLAGS=-Wl\\x2c-z\\x2clazy;DEB_BUILD_OPTIONS=noopt nostrip"
# shellcheck disable=SC2016 # the build's shell expands it
reprotest --vary=-user_group --vary="environment.variables+=$caller" --store-dir="$work/results" \
    -c 'DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS-}" packaging/release.sh' . \
    'build/package/SHA256SUMS build/package/*.tar.* build/package/*.zip build/package/*.deb build/package/*.dsc'
