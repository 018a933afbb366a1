#!/bin/sh
# Checks a Windows program for the marks of a hardened binary, as the
# target's objdump (the second argument) reads it: address space layout
# randomisation with high entropy (and the base relocations it needs), data
# execution prevention, and the stack protector, read from our own code
# before the program is stripped of its names: write_answer
# (calendar/answer.cpp) keeps an array on the stack and must call
# __stack_chk_fail. Every missing mark is reported before the check fails.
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
code=$("$objdump" -dC "$program" | awk '/^[0-9a-f]+ <write_answer\(/, /^$/')
[ -n "$code" ] || fail "no write_answer to read the stack protector from"
echo "$code" | grep -q '<__stack_chk_fail>' || fail "write_answer calls no stack protector"

[ -z "$failed" ] || exit 1
echo "$program: hardened: high entropy ASLR with base relocations, DEP, write_answer stack" \
    "protected"
