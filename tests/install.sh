#!/bin/sh
# Installs the build into a staging prefix that has its folders already, and
# removes it, with the README's commands (From source), and checks what
# landed: both programs answer, and their manual page is there, compressed
# and linked under both names; so is the licence, unless INSTALL_LICENSE is
# 0 (a package puts it in a place of its own). The folders that were there
# stay as they were, and the removal leaves the prefix as it found it.
# LAUNCHER, when set, is the emulator that starts programs built for another
# machine.
set -eu
build=$1
# shellcheck source=tests/prefix.sh
. "$(dirname "$0")/prefix.sh"
# The build's install_manifest.txt lists what its last install put where,
# for the README's removal: the test's install writes its own over it, so
# the build gets its own back.
manifest=$build/install_manifest.txt
work=
kept=
trap 'if [ -n "$kept" ]; then if [ -e "$kept" ]; then mv -f "$kept" "$manifest"; else rm -f "$manifest"; fi; fi
    rm -rf "$work"' EXIT
work=$(mktemp -d)
kept=$(mktemp "$build/install_manifest.XXXXXX")
if [ -e "$manifest" ]; then mv -f "$manifest" "$kept"; else rm "$kept"; fi
# The prefix's name has a space, and beside it is a file named like its
# first word: a removal that split the manifest's lines there would take it.
stage="$work/My Programs"
decoy=$work/My
echo "not installed" >"$decoy"

fail() {
    echo "install: $1" >&2
    exit 1
}

prefix_make "$stage"
prefix_list "$stage" >"$work/before"
touch "$work/installing"
cmake --install "$build" --prefix "$stage" >/dev/null
prefix_list "$stage" >"$work/installed"
prefix_kept "$work/before" "$work/installed"
prefix_dates "$stage" "$work/installing"
for program in febcheck febquick; do
    [ -x "$stage/bin/$program" ] || fail "bin/$program missing"
done
man1=$stage/share/man/man1
page=$man1/febcheck.1.gz
[ -f "$page" ] || fail "share/man/man1/febcheck.1.gz missing"
[ "$(readlink "$man1/febquick.1.gz")" = febcheck.1.gz ] ||
    fail "share/man/man1/febquick.1.gz is not a link to febcheck.1.gz"
if [ "${INSTALL_LICENSE:-1}" = 1 ]; then
    [ -f "$stage/share/doc/febcheck/LICENSE" ] || fail "share/doc/febcheck/LICENSE missing"
else
    [ ! -e "$stage/share/doc/febcheck/LICENSE" ] || fail "share/doc/febcheck/LICENSE installed"
fi
# shellcheck disable=SC2086 # the launcher is words
[ "$(echo 2000 29 | ${LAUNCHER:-} "$stage/bin/febcheck")" = 1 ] ||
    fail "installed febcheck gave a wrong answer"
# shellcheck disable=SC2086
[ "$(echo 400 29 | ${LAUNCHER:-} "$stage/bin/febquick")" = 1 ] ||
    fail "installed febquick gave a wrong answer"
echo "installed: both programs, their manual page and the documentation; the prefix's folders as they were"

touch "$work/removing"
xargs -d '\n' rm -- <"$manifest"
[ -e "$decoy" ] || fail "the removal took $decoy"
if [ "${INSTALL_LICENSE:-1}" = 1 ]; then rmdir "$stage/share/doc/febcheck"; fi
prefix_list "$stage" >"$work/removed"
prefix_same "$work/before" "$work/removed"
prefix_dates "$stage" "$work/removing"
echo "removed: the prefix as it was"
