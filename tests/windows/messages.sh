#!/bin/sh
# A write error's line in the system's words under a German locale (wine's
# own, from LC_ALL), where the words hold a letter beyond ASCII: "ä" of
# "Datenträger voll", a full disk. Standard error is
# - a pipe: the line comes in the console's code page, 850 for German,
#   where "ä" is the byte 0x84;
# - a console (wine makes one of a terminal: script gives the program one):
#   the terminal shows "Datenträger", in its own UTF-8, as the console
#   shows it on Windows.
#
#   tests/windows/messages.sh PROGRAM LAUNCHER...
set -eu
program=$1
shift
name=$(basename "$program" .exe)
locale=de_DE.UTF-8
if ! locale -a | grep -qix 'de_DE\.utf-\?8'; then
    echo "messages: no $locale locale here, which wine takes its language from (locales-all)" >&2
    exit 1
fi
export LC_ALL=$locale
failed=

fail() {
    echo "messages: $1" >&2
    failed=yes
}

expected=$(printf '%s: write error: Datentr\204ger voll\n.' "$name")
# The program ends with status 1; the full stop keeps the line's end.
written=$(echo "2000 29" | { "$@" "$program" 2>&1 >/dev/full || true; }; echo .)
bytes() { # text
    printf '%s' "$1" | od -An -c | tr -s ' \n' ' '
}
printf 'to a pipe:%s\n' "$(bytes "$written")"
[ "$written" = "$expected" ] || fail "to a pipe: not$(bytes "$expected")"

# The command as words quoted for the shell that script starts.
command=
for word in "$@" "$program"; do
    command="$command '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
done
question=$(mktemp)
trap 'rm -f "$question"' EXIT
echo "2000 29" >"$question"
# script ends with the program's status, 1.
shown=$("${SCRIPT:-script}" -qec "$command <'$question' >/dev/full" /dev/null </dev/null || true)
printf 'to a console: %s\n' "$(printf '%s' "$shown" | tr -d '\033\r')"
case $shown in
*"$name: write error: Datenträger voll"*) ;;
*) fail "to a console: not \"$name: write error: Datenträger voll\"" ;;
esac
[ -z "$failed" ]
