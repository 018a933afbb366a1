#!/bin/sh
# Checks a built program for the marks of a hardened binary: position
# independent, full RELRO, compiled with the stack protector (as recorded in
# the binary by -frecord-gcc-switches), and each of its sources compiled
# with _FORTIFY_SOURCE (as the build's compile commands say: no call the
# programs make has a checked form to show in the binary, since every read
# and write has a size that the compiler can see is in bounds).
set -eu
program=$1
commands=$2

fail() {
    echo "$program: $1" >&2
    exit 1
}

readelf -hW "$program" | grep -q 'Type: *DYN' || fail "not position independent"
readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "no RELRO segment"
readelf -dW "$program" | grep -qE '\(FLAGS\).*BIND_NOW' || fail "not bound at load (-z now)"
switches=$(readelf -p .GCC.command.line "$program")
for switch in -fstack-protector-strong -fPIE; do
    case $switches in
    *"$switch"*) ;;
    *) fail "not compiled with $switch" ;;
    esac
done
ours=$(grep '"command"' "$commands" | grep -E -- '-o (calendar|platform|febcheck|febquick)/') ||
    fail "no compile command of the programs' sources in $commands"
unfortified=$(echo "$ours" | grep -v -- '-D_FORTIFY_SOURCE=2' || true)
[ -z "$unfortified" ] || fail "a source compiled without _FORTIFY_SOURCE: $unfortified"
echo "$program: hardened"
