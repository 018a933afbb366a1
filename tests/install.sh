#!/bin/sh
# Installs the programs into a prefix that has its folders already, checks
# what landed, and removes them, each with the commands that README.md
# gives from a build tree (`cmake --install` and its install_manifest.txt)
# and INSTALL.md from a release's tarball of static programs (`tar -x
# --strip-components=1` and its listing). Both programs answer (through the
# LAUNCHER words, the emulator for a program of another machine), their
# manual page is there, compressed and linked under both names, and so is
# the licence, unless INSTALL_LICENSE is 0 (a package puts it in a place of
# its own). The folders that were there stay as they were, and the removal
# leaves the prefix as it found it.
# Neither CMake nor tar checks a removal; a package manager's own checks
# (lintian, rpmlint, piuparts) need a package, which these installs are not.
#
#   tests/install.sh BUILD-TREE|TARBALL [LAUNCHER...]
set -eu
from=$1
shift
source=$(cd "$(dirname "$0")/.." && pwd)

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
    # A name with .. in it, which no release holds, is never given to rm.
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
# The prefix as a system already has it. Its folders have a mode and a
# date of their own (setgid and group-writable, as /usr/local stays on a
# Debian system upgraded from an old release, where a fresh Debian 12 has
# it 755; dated 2001), and as root a group of their own too, staff, as
# there (tar as root gives what it unpacks the archive's owners); bin/
# holds another program. The prefix's name has a space, and beside it is a
# file named like its first word: a removal that split the listing's lines
# there would take it.
prefix="$work/My Programs"
decoy=$work/My
echo "not installed" >"$decoy"
folders="bin share share/man share/man/man1 share/doc"
date=978307200
for folder in $folders; do
    mkdir -p "$prefix/$folder"
done
printf '#!/bin/sh\n' >"$prefix/bin/other"
chmod 755 "$prefix/bin/other"
for folder in $folders; do
    if [ "$(id -u)" = 0 ] && getent group staff >/dev/null; then chgrp staff "$prefix/$folder"; fi
    chmod 2775 "$prefix/$folder"
    touch -d "@$date" "$prefix/$folder"
done
touch -d "@$date" "$prefix/bin/other"

# Every path with its type, mode, owner and group, and the date of all but
# the folders, whose dates dated_after checks.
listing() {
    (cd "$prefix" && find . -exec stat -c '%n %F %a %U:%G' {} + &&
        find . ! -type d -exec stat -c '%n %Y' {} +) | LC_ALL=C sort
}
# A folder's date is that of the last change to its entries, which the
# kernel moves to the time of each file added or removed; an install that
# restores a folder's date from an archive moves it back.
dated_after() { # file made before the install or removal
    for folder in $folders; do
        folder_date=$(stat -c %Y "$prefix/$folder")
        [ "$folder_date" = $date ] || [ "$folder_date" -ge "$(stat -c %Y "$1")" ] ||
            fail "$folder dated $(date -ud "@$folder_date"), before the change"
    done
}

listing >"$work/before"
touch "$work/installing"
install_into "$prefix"
listing >"$work/installed"
gone=$(LC_ALL=C comm -23 "$work/before" "$work/installed")
[ -z "$gone" ] || fail "changed or gone from the prefix: $gone"
dated_after "$work/installing"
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
listing >"$work/removed"
diff -u "$work/before" "$work/removed" >&2 || fail "the prefix is not as it was"
dated_after "$work/removing"
echo "removed: the prefix as it was"
