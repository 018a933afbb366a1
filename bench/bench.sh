#!/bin/bash
# Measures our programs against floors linked as they are, with the field's
# tools. Gated, as they repeat run to run: instructions (callgrind), private
# memory (anonymous resident memory at exit, at a fixed load address), size
# (size's total) and system calls (strace) with the question in a file and a
# pipe. Reported: page faults (GNU time) and times (hyperfine). Exits 1 when a
# gated goal is missed or the gate would pass the textbook program held to
# floor's goals, 2 when it cannot measure.
#   bench.sh RUNS NAME=PROGRAM... NAME:FLOOR=PROGRAM...
# A NAME:FLOOR is ours, gated against the baseline FLOOR: floor (static-pie,
# hardened), floor-dyn (dynamic, hardened) or textbook.
set -euo pipefail
shopt -s inherit_errexit
trap 'echo "bench: cannot measure (line $LINENO)" >&2; exit 2' ERR
runs=$1
shift
names=() ours=()
declare -A path floor figure
for word in "$@"; do
    name=${word%%=*}
    path[${name%%:*}]=${word#*=}
    names+=("${name%%:*}")
    if [[ $name == *:* ]]; then
        ours+=("${name%%:*}")
        floor[${name%%:*}]=${name#*:}
    fi
done

# What ours add, with room for a small change. Instructions are not gated
# dynamic: the loader's share turns on the libraries loaded. Private memory:
# a page for where the environment puts the stack's end, one for a change.
# Size: the input buffer and a page. System calls, exact: an fstat for the
# input's kind; with a file an lseek to give back what was read past the
# day; with a pipe a pipe2 for the copy it is looked at through, a tee, a
# read of the copy and one of the question, where the floor reads once.
declare -A allowance=([floor.instructions]=700 [floor.private]=12 [floor.size]=73
    [floor.file]=2 [floor.pipe]=4 [floor-dyn.private]=12 [floor-dyn.size]=73
    [floor-dyn.file]=2 [floor-dyn.pipe]=4)
gated=(instructions private size file pipe)

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
question='2000 29\n'
# shellcheck disable=SC2059 # the question is the format: its \n a newline
printf "$question" >"$dir/question"
{
    head -c $((10 << 20)) /dev/zero | tr '\0' ' '
    cat "$dir/question"
} >"$dir/long"

instructions() { # program
    "${VALGRIND:-valgrind}" --tool=callgrind --callgrind-out-file=/dev/null "$1" \
        <"$dir/question" 2>&1 >/dev/null | awk '/Collected :/ { print $NF }'
}

# Read where strace stops the program at its exit_group call, a SIGSTOP in
# its place: /proc still shows the memory that the exit would free; it is
# then killed, the status it asked for read from the trace. gdb would write
# its breakpoints into the program: a page or two more.
private() { # program
    rm -f "$dir/exit"
    "${SETARCH:-setarch}" -R "${STRACE:-strace}" -qq -o "$dir/exit" -e trace=exit_group \
        -e inject=exit_group:retval=0:signal=SIGSTOP "$1" <"$dir/question" >/dev/null &
    local tracer=$! tracee
    until grep -qs '^--- stopped by SIGSTOP' "$dir/exit"; do
        kill -0 "$tracer"
        sleep 0.01
    done
    tracee=$("${PGREP:-pgrep}" -P "$tracer")
    awk '$1 == "RssAnon:" { print $2 }' "/proc/$tracee/status"
    kill -KILL "$tracee"
    wait "$tracer" || true
    grep -q '^exit_group(0)' "$dir/exit"
}

size_kib() { # program
    "${SIZE:-size}" "$1" | awk 'NR == 2 { print int(($4 + 1023) / 1024) }'
}

calls() { # program, its standard input given
    "${STRACE:-strace}" -qq -o "$dir/trace" "$1" >/dev/null
    wc -l <"$dir/trace"
}

# The mean of ten runs' minor faults, from the spawn to the exit.
faults() { # program
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        "${TIME:-time}" -f %R -a -o "$dir/faults" "$1" <"$dir/question" >/dev/null
    done
    awk '{ sum += $1 } END { printf "%.1f", sum / NR }' "$dir/faults"
    rm "$dir/faults"
}

for name in "${names[@]}"; do
    program=${path[$name]}
    figure[$name.instructions]=$(instructions "$program")
    figure[$name.private]=$(private "$program")
    figure[$name.size]=$(size_kib "$program")
    figure[$name.file]=$(calls "$program" <"$dir/question")
    # The pipe full and its writer gone before the program starts, so that
    # the program's reads are the same each run; wait fails only where the
    # shell has already reaped it.
    exec 3< <(cat "$dir/question")
    wait $! || true
    figure[$name.pipe]=$(calls "$program" <&3)
    exec 3<&-
    figure[$name.faults]=$(faults "$program")
    for measured in "${gated[@]}"; do
        [[ ${figure[$name.$measured]} =~ ^[0-9]+$ ]]
    done
done

# Whether a figure meets its goal: at most the floor's and the allowance
# (system calls: exactly), or there is no allowance.
meets() { # program figure floor
    local goal=${allowance[$3.$2]:-}
    [ -z "$goal" ] && return
    goal=$((figure[$3.$2] + goal))
    case $2 in
    file | pipe) [ "${figure[$1.$2]}" -eq "$goal" ] ;;
    *) [ "${figure[$1.$2]}" -le "$goal" ] ;;
    esac
}

# hyperfine's medians, in microseconds or milliseconds, and their ratios to
# those of the commands that a jq expression names from each command's name.
ratios() { # json unit baselines
    # shellcheck disable=SC2016 # jq's variables
    "${JQ:-jq}" -r --argjson unit "$2" '(.results | map({(.command): .median}) | add) as $m
        | .results[] | [.command, .median * $unit]
        + [(.command | '"$3"') as $b | .median / $m[$b]] | @tsv' "$1"
}
# hyperfine's warning, for every command, that the shell's start it takes
# off is calibrated to some milliseconds only, goes.
timed() { # json hyperfine-option...
    "${HYPERFINE:-hyperfine}" --style none --export-json "$@" 2>&1 |
        { grep -v -e 'less than 5 ms' -e '^ *$' || true; } >&2
}

commands=()
for name in "${names[@]}"; do
    commands+=(-n "$name" "$(printf '%q <%q' "${path[$name]}" "$dir/question")")
done
timed "$dir/short.json" --warmup 10 --runs "$runs" "${commands[@]}"

# The long input in fewer runs: each takes thousands of the short's. socat
# gives the program a pipe, or a socket pair, as its standard input, written
# in large blocks so that the copy weighs little; a program that stopped
# reading before the question would fail it.
long_runs=$((runs / 100 > 2 ? runs / 100 : 2))
commands=()
for name in "${ours[@]}" textbook; do
    long=$(printf %q "$dir/long")
    program=$(printf %q "${path[$name]}")
    commands+=(-n "$name file" "$program <$long"
        -n "$name pipe" "${SOCAT:-socat} -b 1048576 -u OPEN:$long EXEC:$program,pipes"
        -n "$name socket" "${SOCAT:-socat} -b 1048576 -u OPEN:$long EXEC:$program")
done
timed "$dir/long.json" --warmup 1 --runs "$long_runs" "${commands[@]}"

echo "$runs runs of the question \"$question\", $(uname -srm), $(nproc) cores,"
awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo
echo "Gated, one run each (! a miss; the goals: bench.sh): instructions, private memory, size, calls."
echo "Faults: the mean of ten runs; time: hyperfine's median, spawn to exit; ratios: of medians."
echo
header="| program      | instructions | private (KiB) | size (KiB) | calls: file | pipe | faults |"
header+=" time (us) |$(printf ' / %-9s |' floor floor-dyn textbook)"
echo "$header"
echo "$header" | sed 's/[^|]/-/g; s/-|/:|/2g'
all_met=true
while IFS=$'\t' read -r name median times; do
    row=$(printf '| %-12s |' "$name")
    widths=(12 13 10 11 4)
    for i in "${!gated[@]}"; do
        mark=' '
        [ -z "${floor[$name]:-}" ] || meets "$name" "${gated[i]}" "${floor[$name]}" ||
            { mark='!' && all_met=false; }
        row+=$(printf ' %*s%s|' "${widths[i]}" "${figure[$name.${gated[i]}]}" "$mark")
    done
    # shellcheck disable=SC2086 # the ratios are words
    row+=$(printf ' %6s | %9.1f |' "${figure[$name.faults]}" "$median"; printf ' %11.3f |' $times)
    echo "$row"
done < <(ratios "$dir/short.json" 1e6 '"floor", "floor-dyn", "textbook"')

printf '\n%s runs of 10 MiB of blanks then the question; time: the median in ms.\n\n' "$long_runs"
echo "| program and input   | time (ms) | / textbook |"
echo "|---------------------|----------:|-----------:|"
while IFS=$'\t' read -r name median ratio; do
    printf '| %-19s | %9.2f | %10.3f |\n' "$name" "$median" "$ratio"
done < <(ratios "$dir/long.json" 1e3 '"textbook " + split(" ")[1]')
echo
refused=true
for measured in instructions private file pipe; do
    ! meets textbook "$measured" floor || refused=false
done
$all_met && echo "All gated goals met." || echo "GATED GOALS MISSED (marked !)."
$refused && echo "The gate refuses the textbook program held to floor's goals." ||
    echo "THE GATE IS TOO LOOSE: a figure of the textbook program meets floor's goal."
if $all_met && $refused; then exit 0; fi
exit 1
