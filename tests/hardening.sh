#!/bin/sh
# Checks a built program for the marks of a hardened binary, each read so
# that a program without it fails: position independent, stack protector,
# full RELRO (read-only relocations, bound at load), the ELF headers and the
# constants in segments that cannot be executed or written, and a stack that
# cannot be executed.
# devscripts' hardening-check reads RELRO and the binding. Of a static
# program it sees neither PIE (it takes one with no interpreter for a shared
# library) nor the stack protector (it looks among the dynamic symbols), and
# libc.a brings __stack_chk_fail into every static program anyway: so a
# static program's PIE is read from its headers, and every program's stack
# protector from our own code: write_answer (calendar/answer.cpp) keeps an
# array on the stack, and as the target's objdump (the second argument)
# disassembles it, it must call __stack_chk_fail (or the hidden
# __stack_chk_fail_local that position independent code calls on i386).
# Every missing mark is reported before the check fails.
set -eu
program=$1
objdump=$2
failed=

fail() {
    echo "$program: $1" >&2
    failed=yes
}

report=$(hardening-check "$program" || true)
echo "$report"
has() {
    echo "$report" | grep -q "^ $1: yes" || fail "hardening-check: no $1"
}
has "Read-only relocations"
has "Immediate binding"
segments=$(readelf -lW "$program")
if echo "$segments" | grep -q 'Requesting program interpreter'; then
    has "Position Independent Executable"
else
    readelf -hW "$program" | grep -q 'Type: *DYN' || fail "not position independent"
    readelf -dW "$program" | grep -qE '\(FLAGS_1\).*PIE' || fail "not marked PIE"
fi

code=$("$objdump" -dC "$program" | awk '/^[0-9a-f]+ <write_answer\(/, /^$/')
[ -n "$code" ] || fail "no write_answer to read the stack protector from"
echo "$code" | grep -qE '<__stack_chk_fail(_local)?(@plt)?>' ||
    fail "write_answer calls no stack protector"

# The ELF headers are loaded from the file's start, the constants from
# whichever segment the section mapping puts .rodata in.
read_only='^ +LOAD .* R +0x[0-9a-f]+$'
echo "$segments" | grep -E '^ +LOAD +0x0+ ' | grep -qE "$read_only" ||
    fail "ELF headers not in a read-only segment"
echo "$segments" | awk '/^  [A-Z]/ && $2 ~ /^0x/ { segment[n++] = $0 }
    $1 ~ /^[0-9]+$/ && / \.rodata( |$)/ { print segment[$1 + 0] }' |
    grep -qE "$read_only" || fail "constants not in a read-only segment"
# No flag of ours gives a stack that cannot be executed: the linker does,
# unless told otherwise (-z execstack) or given an object that does not say
# so. A program without a GNU_STACK header gets an executable stack on some
# processors, so the header must be there, without E.
echo "$segments" | grep -qE '^ +GNU_STACK .* RW +0x[0-9a-f]+$' || fail "executable stack"

[ -z "$failed" ] || exit 1
echo "$program: hardened: position independent, full RELRO, write_answer stack" \
    "protected, ELF headers and constants read-only, no executable stack"
