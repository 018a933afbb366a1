#!/bin/sh
# Checks a built program for the hardening marks that cmake/hardening.cmake
# gives, as the format that its objdump (the second argument) names: ELF
# or PE. Every missing mark is reported before the check fails.
# hardening-check reads an ELF program's RELRO and binding, and a dynamic
# one's PIE; the rest is read here, as it reads no PE program, and of a
# static one sees neither PIE nor the stack protector.
set -eu
program=$1
objdump=$2
failed=

fail() {
    echo "$program: $1" >&2
    failed=yes
}

elf() {
    report=$("${HARDENING_CHECK:-hardening-check}" "$program" || true)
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
    # _FORTIFY_SOURCE, but in a build without the optimizer (FORTIFY=0): a
    # function of ours (C++, so named with its parameters) calls one of the
    # C library's checked functions. hardening-check sees none in a static
    # program, which has no dynamic symbols.
    [ "${FORTIFY:-1}" = 0 ] || echo "$disassembly" | awk '/^[0-9a-f]+ </ { name = $0 }
        /<__[a-z]+_chk(@plt)?>/ && !/__stack_chk/ && name ~ /\(/ { found = 1 } END { exit !found }' ||
        fail "no call of ours to a checked function: no _FORTIFY_SOURCE"
    marks="position independent, full RELRO, ELF headers and constants read-only, no executable stack, fortified"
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

# Read once: the fortified calls and the stack protector are both read from it.
disassembly=$("$objdump" -dC "$program")
case $("$objdump" -f "$program") in
*"file format pe"*) pe ;;
*"file format elf"*) elf ;;
*) fail "neither an ELF nor a PE program" ;;
esac

# Read from our own code, as libc.a brings __stack_chk_fail into every
# static program: write_answer keeps an array on the stack, so it calls
# the check (the hidden _local one from position independent i386 code).
code=$(echo "$disassembly" | awk '/^[0-9a-f]+ <write_answer\(/, /^$/')
[ -n "$code" ] || fail "no write_answer to read the stack protector from"
echo "$code" | grep -qE '<__stack_chk_fail(_local)?(@plt)?>' ||
    fail "write_answer calls no stack protector"

[ -z "$failed" ] || exit 1
echo "$program: hardened: $marks, write_answer stack protected"
