#!/bin/sh
# Checks a built program for the marks of a hardened binary, each read so
# that a program without it fails, in the format that the target's objdump
# (the second argument) names: an ELF program (Linux) is position
# independent, has full RELRO (read-only relocations, bound at load), its
# ELF headers and constants in segments that cannot be executed or written,
# and a stack that cannot be executed; a PE program (Windows) has address
# space layout randomisation with high entropy (and the base relocations it
# needs) and data execution prevention; both have the stack protector.
# devscripts' hardening-check and checksec (weighed) read no PE program,
# and of a static ELF program see neither PIE (they take one with no
# interpreter for a shared library) nor the stack protector (they look
# among the dynamic symbols, and libc.a brings __stack_chk_fail into every
# static program anyway): hardening-check reads RELRO and the binding, and
# a dynamic program's PIE; the rest is read here. The stack protector is
# read from our own code: write_answer (calendar/answer.cpp) keeps an array
# on the stack, and as objdump disassembles it before the program is
# stripped, it must call __stack_chk_fail (or the hidden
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

elf() {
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
    # The ELF headers are loaded from the file's start, the constants from
    # whichever segment the section mapping puts .rodata in.
    read_only='^ +LOAD .* R +0x[0-9a-f]+$'
    echo "$segments" | grep -E '^ +LOAD +0x0+ ' | grep -qE "$read_only" ||
        fail "ELF headers not in a read-only segment"
    echo "$segments" | awk '/^  [A-Z]/ && $2 ~ /^0x/ { segment[n++] = $0 }
        $1 ~ /^[0-9]+$/ && / \.rodata( |$)/ { print segment[$1 + 0] }' |
        grep -qE "$read_only" || fail "constants not in a read-only segment"
    # No flag of ours gives a stack that cannot be executed: the linker does,
    # unless told otherwise (-z execstack) or given an object that does not
    # say so. A program without a GNU_STACK header gets an executable stack
    # on some processors, so the header must be there, without E.
    echo "$segments" | grep -qE '^ +GNU_STACK .* RW +0x[0-9a-f]+$' || fail "executable stack"
    marks="position independent, full RELRO, ELF headers and constants read-only, no executable stack"
}

pe() {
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
    marks="high entropy ASLR with base relocations, DEP"
}

case $("$objdump" -f "$program") in
*"file format pe"*) pe ;;
*"file format elf"*) elf ;;
*) fail "neither an ELF nor a PE program" ;;
esac

code=$("$objdump" -dC "$program" | awk '/^[0-9a-f]+ <write_answer\(/, /^$/')
[ -n "$code" ] || fail "no write_answer to read the stack protector from"
echo "$code" | grep -qE '<__stack_chk_fail(_local)?(@plt)?>' ||
    fail "write_answer calls no stack protector"

[ -z "$failed" ] || exit 1
echo "$program: hardened: $marks, write_answer stack protected"
