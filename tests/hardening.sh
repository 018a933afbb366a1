#!/bin/sh
# Checks a built program for the marks of a hardened binary, as devscripts'
# hardening-check reads them where it can: position independent, stack
# protector, full RELRO (read-only relocations, bound at load), and the
# headers and constants in a segment that cannot be executed. Of a static
# program, hardening-check sees neither that it is position independent
# (it takes one with no interpreter for a shared library) nor its stack
# protector (it looks among the dynamic symbols): those two are read here
# from the program's own headers and symbol table.
set -eu
program=$1

fail() {
    echo "$program: $1" >&2
    exit 1
}

report=$(hardening-check "$program" || true)
echo "$report"
has() {
    echo "$report" | grep -q "^ $1: yes" || fail "hardening-check: no $1"
}
has "Read-only relocations"
has "Immediate binding"
if readelf -lW "$program" | grep -q 'Requesting program interpreter'; then
    has "Position Independent Executable"
    has "Stack protected"
else
    readelf -hW "$program" | grep -q 'Type: *DYN' || fail "not position independent"
    readelf -dW "$program" | grep -qE '\(FLAGS_1\).*PIE' || fail "not marked PIE"
    readelf -sW "$program" | grep -qw '__stack_chk_fail' || fail "no stack protector"
fi
# The first loaded segment holds the ELF headers, and with the code apart,
# the constants have a loaded segment of their own: both read-only.
read_only=' R +0x[0-9a-f]+$'
loads=$(readelf -lW "$program" | grep '^ *LOAD')
echo "$loads" | head -n 1 | grep -qE "$read_only" || fail "ELF headers in an executable segment"
[ "$(echo "$loads" | grep -cE "$read_only")" -ge 2 ] || fail "no read-only segment for the constants"
echo "$program: hardened"
