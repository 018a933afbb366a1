#!/bin/sh
# The libraries that a Windows program loads as it starts and answers,
# beside those of the textbook program (bench/textbook.cpp, on scanf and
# printf) built with the same toolchain, listed by wine's +loaddll trace.
# Each library is a start-up cost, and some a large one: user32 and gdi32
# make the process a GUI one on Windows, and crypt32 and rsaenh come with
# the system's crypto providers. The program loads none of those, and at
# most three libraries beyond the textbook program's.
#
#   tests/windows/start_libraries.sh PROGRAM TEXTBOOK LAUNCHER...
set -eu
program=$1
textbook=$2
shift 2
failed=

fail() {
    echo "start_libraries: $1" >&2
    failed=yes
}

# The libraries that `program` loads, by name in lower case, one a line.
libraries() { # program
    echo "2000 29" | WINE_TRACE=+loaddll "$@" 2>&1 >/dev/null |
        sed -n 's/.*:loaddll:.* Loaded L"\([^"]*\)".*/\1/p' | sed 's/.*\\//' |
        tr '[:upper:]' '[:lower:]' | grep -v '\.exe$' | LC_ALL=C sort -u
}

count() { # list
    echo "$1" | grep -c . || true
}

theirs=$(libraries "$@" "$textbook")
ours=$(libraries "$@" "$program")
echo "textbook program: $(count "$theirs"): $(echo "$theirs" | paste -sd ' ' -)"
echo "$(basename "$program"): $(count "$ours"): $(echo "$ours" | paste -sd ' ' -)"
# A trace that lists nothing would pass anything.
echo "$theirs" | grep -qx kernel32.dll || fail "the trace lists no kernel32.dll for the textbook program"
for heavy in user32.dll gdi32.dll crypt32.dll rsaenh.dll; do
    echo "$ours" | grep -qx "$heavy" && fail "$(basename "$program") loads $heavy"
done
beyond=$(($(count "$ours") - $(count "$theirs")))
[ "$beyond" -le 3 ] || fail "$(basename "$program") loads $beyond libraries beyond the textbook program's"
[ -z "$failed" ]
