#!/bin/sh
# Checks a Windows program for the marks of a hardened binary: address
# space layout randomisation with high entropy (and the relocations it
# needs), and data execution prevention.
set -eu
program=$1

fail() {
    echo "$program: $1" >&2
    exit 1
}

headers=$(x86_64-w64-mingw32-objdump -p "$program")
for mark in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    echo "$headers" | grep -qw "$mark" || fail "no $mark"
done
x86_64-w64-mingw32-objdump -h "$program" | grep -q '\.reloc' || fail "no relocations for ASLR"
echo "$program: hardened"
