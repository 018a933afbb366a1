// Standard input and output as bytes: the one place where the platforms
// differ. Every other piece of the programs is the same code everywhere.
#pragma once

#include <string_view>

// What input_reader returns in place of a byte.
inline constexpr int end_of_input = -1;
inline constexpr int input_failed = -2; // a read error

// What was read (or peeked at) of standard input and not yet parsed.
struct input_window {
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
};
extern input_window buffered_input;

// Reads (or peeks at) the next bytes of standard input into the window and
// returns the first, or end_of_input, or input_failed. Input that is not
// there yet is waited for, even when the input was left non-blocking by
// whoever shares it.
int refill_input();

// Returns the bytes of standard input one at a time: the next byte, or
// end_of_input, or input_failed. Inline, as it runs once a byte however
// long the input, with the window a copy of its own that stays in
// registers: buffered_input is written only around a refill and by
// write_back, which must come before leave_rest_of_input.
class input_reader {
  public:
    int operator()() { return window_.next != window_.end ? *window_.next++ : refill(); }
    void write_back() const { buffered_input = window_; }

  private:
    int refill()
    {
        buffered_input = window_;
        const int c = refill_input();
        window_ = buffered_input;
        return c;
    }
    input_window window_ = buffered_input;
};

// Leaves standard input for the next reader right before the last byte
// that input_reader returned, where its kind allows: what was only peeked
// at is consumed up to there, a file is sought back there. On a terminal or
// a console, the rest of the line is consumed too.
void leave_rest_of_input();

// Writes all of `bytes` to standard output. Returns nullptr, or on failure
// the system's words for what went wrong, which last until the next call,
// as text that write_standard_error takes.
const char* write_output(std::string_view bytes);

// Writes `bytes`, text, to standard error as far as it can: a failure there
// has nowhere left to be reported. Where the system's text has more than
// one form (Windows), it goes in the one that its reader shows.
void write_standard_error(std::string_view bytes);
