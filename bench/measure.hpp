// One run of a program measured: its time and page faults, its system
// calls and memory under ptrace, its instructions under callgrind, its
// size from its file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The question of every short run.
inline constexpr std::string_view input_text = "2000 29\n";

// The long input: this many MiB of blanks, then the question.
inline constexpr std::size_t long_input_mib = 10;

// Says why the benchmark cannot go on, and exits with 2.
[[noreturn]] void fail(const std::string& what);

struct run {
    double seconds;
    long faults; // minor, from the spawn to the exit, the exec's own included
};

// Runs `argv` with standard input from the file `input`, output to
// /dev/null; fails unless it exits with status 0.
run spawn(const std::vector<const char*>& argv, const std::string& input);

struct traced {
    long calls = -1;
    long private_kib = -1;
    long peak_kib = -1;
};

// One run of `program` under ptrace, with the question in the file `input`,
// or where `pipe`, in a pipe that its writer has closed.
traced trace(const char* program, const std::string& input, bool pipe);

// The time of one run of `program` given the long input through a pipe, or
// a stream socket where `socket`, by a writer of its own.
double long_run(const char* program, bool socket);

// The bytes that the program's loadable segments take once mapped, in KiB.
long size_kib(const char* program);

// User-space instructions of one run, as callgrind counts them, its log in
// the file `log`.
long instructions(const char* program, const std::string& input, const std::string& log);

// The machine, its system and processor, in a line.
std::string machine();
