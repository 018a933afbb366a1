#!/bin/sh
# Checks a Windows program for the marks of a hardened binary, as the
# target's objdump (the second argument) reads its headers: address space
# layout randomisation with high entropy (and the base relocations it
# needs), and data execution prevention. Every missing mark is reported
# before the check fails.
set -eu
program=$1
objdump=$2
failed=

fail() {
    echo "$program: $1" >&2
    failed=yes
}

headers=$("$objdump" -p "$program")
# The flags that objdump names under DllCharacteristics, one a line.
flags=$(echo "$headers" | awk '/^DllCharacteristics/ { inside = 1; next }
    inside && /^\t/ { print $1; next } { inside = 0 }')
echo "$program: DllCharacteristics: $(echo "$flags" | paste -sd ' ' -)"
for mark in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    echo "$flags" | grep -qx "$mark" || fail "no $mark"
done
echo "$headers" | grep -qE '^Entry 5 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Base Relocation Directory' ||
    fail "no base relocations for ASLR"

[ -z "$failed" ] || exit 1
echo "$program: hardened: high entropy ASLR with base relocations, DEP"
