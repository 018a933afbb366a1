#!/bin/sh
# Installs the programs into a prefix that has its folders already, checks
# what landed, and removes them, each with the README's commands: from a
# build tree, `cmake --install` and its install_manifest.txt (From source);
# from a release's tarball of static programs, `tar -x --strip-components=1`
# and its listing (The static programs). Both programs answer (through the
# LAUNCHER words, the emulator for a program of another machine), their
# manual page is there, compressed and linked under both names, and so is
# the licence, unless INSTALL_LICENSE is 0 (a package puts it in a place of
# its own). The folders that were there stay as they were, and the removal
# leaves the prefix as it found it. As root, the folders are also of group
# staff, as /usr/local stays on a Debian system upgraded from an old
# release: tar as root gives what it unpacks the archive's owners.
# Neither CMake nor tar checks a removal; a package manager's own checks
# (lintian, rpmlint, piuparts) need a package, which these installs are not.
#
#   tests/install.sh BUILD-TREE|TARBALL [LAUNCHER...]
set -eu
from=$1
shift
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/prefix.sh
. "$source/tests/prefix.sh"

fail() {
    echo "install: $1" >&2
    exit 1
}

work=
kept=
trap 'if [ -n "$kept" ]; then if [ -e "$kept" ]; then mv -f "$kept" "$manifest"; else rm -f "$manifest"; fi; fi
    rm -rf "$work"' EXIT
work=$(mktemp -d)
case $from in
*.tar.gz)
    install_into() { tar -xf "$from" -C "$1" --strip-components=1; }
    remove_from() { tar -tzf "$from" | grep -vF .. | sed "s|^[^/]*|$1|" | xargs -d '\n' rm --; }
    ;;
*)
    # The build's install_manifest.txt lists what its last install put
    # where, for the removal: this install writes its own over it, so the
    # build gets its own back.
    manifest=$from/install_manifest.txt
    kept=$(mktemp "$from/install_manifest.XXXXXX")
    if [ -e "$manifest" ]; then mv -f "$manifest" "$kept"; else rm "$kept"; fi
    install_into() { cmake --install "$from" --prefix "$1" >/dev/null; }
    remove_from() { xargs -d '\n' rm -- <"$manifest"; }
    ;;
esac
# The prefix's name has a space, and beside it is a file named like its
# first word: a removal that split the listing's lines there would take it.
prefix="$work/My Programs"
decoy=$work/My
echo "not installed" >"$decoy"

if [ "$(id -u)" = 0 ] && getent group staff >/dev/null; then
    prefix_make "$prefix" staff
else
    prefix_make "$prefix"
fi
prefix_list "$prefix" >"$work/before"
touch "$work/installing"
install_into "$prefix"
prefix_list "$prefix" >"$work/installed"
prefix_kept "$work/before" "$work/installed"
prefix_dates "$prefix" "$work/installing"
for program in febcheck febquick; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
done
man1=$prefix/share/man/man1
[ -f "$man1/febcheck.1.gz" ] || fail "share/man/man1/febcheck.1.gz missing"
[ "$(readlink "$man1/febquick.1.gz")" = febcheck.1.gz ] ||
    fail "share/man/man1/febquick.1.gz is not a link to febcheck.1.gz"
licence=$prefix/share/doc/febcheck/LICENSE
if [ "${INSTALL_LICENSE:-1}" = 1 ]; then
    cmp "$licence" "$source/LICENSE" || fail "share/doc/febcheck/LICENSE is not the licence"
else
    [ ! -e "$licence" ] || fail "share/doc/febcheck/LICENSE installed"
fi
for question in "febcheck 2000 29" "febquick 400 29"; do
    program=${question%% *}
    answer=$(echo "${question#* }" | "$@" "$prefix/bin/$program") ||
        fail "installed $program failed"
    [ "$answer" = 1 ] || fail "installed $program answered '$answer' to ${question#* }, not 1"
done
echo "installed: $(LC_ALL=C comm -13 "$work/before" "$work/installed" | cut -d' ' -f1 | uniq | tr '\n' ' ')"
echo "installed: both programs answer${1:+ (under $*)}; the prefix's folders as they were"

touch "$work/removing"
remove_from "$prefix"
[ -e "$decoy" ] || fail "the removal took $decoy"
if [ "${INSTALL_LICENSE:-1}" = 1 ]; then rmdir "$prefix/share/doc/febcheck"; fi
prefix_list "$prefix" >"$work/removed"
prefix_same "$work/before" "$work/removed"
prefix_dates "$prefix" "$work/removing"
echo "removed: the prefix as it was"
