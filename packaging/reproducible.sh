#!/bin/sh
# Shows that the release reproduces: Debian's reprotest makes it twice
# from a clone of the last commit (packaging/release.sh), the second time
# with the build's path, the clock (faketime), the time zone, the locale,
# the umask, the environment, the home directory, the search path, the
# number of processors, the kernel version that uname reports, address
# randomisation, the host and domain names and the order in which
# directories list their files (disorderfs) all changed, and compares
# every file in build/package/ byte for byte.
#
# The user and group are not varied: reprotest needs a second account with
# password-less sudo for that. The packages' tests are left out
# (DEB_BUILD_OPTIONS=nocheck; the packages stage runs them): faketime,
# preloaded into every process, opens a file as each starts, which would
# take the descriptor of a standard output that a test has closed.
set -eu
unset CDPATH # a relative cd would follow it out of this tree
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q . "$work/febcheck"
cd "$work/febcheck"
reprotest --vary=-user_group --store-dir="$work/results" \
    -c 'DEB_BUILD_OPTIONS=nocheck packaging/release.sh' . 'build/package/*'
