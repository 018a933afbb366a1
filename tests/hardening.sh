#!/bin/sh
# Checks a built program for the marks of a hardened binary: position
# independent, full RELRO, compiled with the stack protector (as recorded in
# the binary by -frecord-gcc-switches) and calling fortified functions.
set -eu
program=$1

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
# _FORTIFY_SOURCE turns calls such as fprintf into their checked __*_chk forms.
readelf -sW "$program" | grep -qE ' __[a-z]+_chk$' || fail "no fortified call (_FORTIFY_SOURCE)"
echo "$program: hardened"
