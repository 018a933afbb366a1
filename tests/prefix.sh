# shellcheck shell=sh
# Sourced by the install checks, which define fail: a prefix as a system
# already has it, and what must stay of it. Its folders have a mode and a
# date of their own (setgid and group-writable, as /usr/local stays on a
# Debian system upgraded from an old release, where a fresh Debian 12 has it
# 755; dated 2001), and bin/ holds another program. Installing adds files
# beside them and changes none of them; removing takes away what was added
# and nothing else.

prefix_date=978307200
prefix_folders="bin share share/man share/man/man1 share/doc"

prefix_make() { # prefix [group]
    for folder in $prefix_folders; do
        mkdir -p "$1/$folder"
    done
    printf '#!/bin/sh\n' >"$1/bin/other"
    chmod 755 "$1/bin/other"
    for folder in $prefix_folders; do
        [ $# = 1 ] || chgrp "$2" "$1/$folder"
        chmod 2775 "$1/$folder"
        touch -d "@$prefix_date" "$1/$folder"
    done
    touch -d "@$prefix_date" "$1/bin/other"
}

# Every path with its type, mode, owner and group, and the date of all but
# the folders, whose dates prefix_dates checks.
prefix_list() { # prefix
    (cd "$1" && find . -exec stat -c '%n %F %a %U:%G' {} + &&
        find . ! -type d -exec stat -c '%n %Y' {} +) | LC_ALL=C sort
}

prefix_kept() { # listing before, listing after
    gone=$(LC_ALL=C comm -23 "$1" "$2")
    [ -z "$gone" ] || fail "changed or gone from the prefix: $gone"
}

prefix_same() { # listing before, listing after
    diff -u "$1" "$2" >&2 || fail "the prefix is not as it was"
}

# A folder's date is that of the last change to its entries, which the
# kernel moves to the time of each file added or removed; an install that
# restores a folder's date from an archive moves it back.
prefix_dates() { # prefix, file made before the install or removal
    for folder in $prefix_folders; do
        date=$(stat -c %Y "$1/$folder")
        [ "$date" = $prefix_date ] || [ "$date" -ge "$(stat -c %Y "$2")" ] ||
            fail "$folder dated $(date -ud "@$date"), before the change"
    done
}
