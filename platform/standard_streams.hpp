// Standard input and output as bytes: the one place where the platforms
// differ. Every other piece of the programs is the same code everywhere.
#pragma once

#include <string_view>

// What read_input_byte yields in place of a byte.
inline constexpr int end_of_input = -1;
inline constexpr int input_failed = -2; // a read error

// The next byte of standard input, or end_of_input, or input_failed. Input
// that is not there yet is waited for, even when the input was left
// non-blocking by whoever shares it.
int read_input_byte();

// Where standard input can take bytes back (a file that can seek), leaves
// it right before the last byte that read_input_byte yielded, so that the
// next reader starts there; elsewhere what was read stays taken.
void give_back_input();

// Writes all of `bytes` to standard output. Returns nullptr, or on failure
// the system's words for what went wrong, which last until the next call,
// as text that write_error takes.
const char* write_output(std::string_view bytes);

// Writes `bytes`, text, to standard error as far as it can: a failure there
// has nowhere left to be reported. Where the system's text has more than
// one form (Windows), it goes in the one that its reader shows.
void write_error(std::string_view bytes);
