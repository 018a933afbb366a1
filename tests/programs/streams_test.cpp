// Every kind of stream a caller may hand the programs, in one table: on
// time and late, blocking and not, byte streams, files and records. Each
// row is checked for the answer, what is left of the input for the next
// reader, the caller's streams while the program waits and after it, and
// how it waited.
#include "support/programs.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

namespace {

using std::chrono::milliseconds;

struct stream_case {
    std::string name;
    streams setup;
    std::string input = "2000 29;REST\n";
    const char* answer = "1";
    const char* unread = ";REST\n";
    bool posix_only = false;  // a terminal, a socket of records
    bool unbuffered = false;  // read a byte a read on every build
    bool peeked_only = false; // served only where pipes are looked at
    int write_error = 0;      // the answer has nowhere to go: the error line instead
};

// Where the question is late, the answer follows its arrival within
// this: a waiting program answers in well under a hundredth of it, under
// an emulator on a busy machine too.
constexpr milliseconds answer_within(5000);

void expect_state_kept(const outcome::flags& flags, const char* which)
{
    SCOPED_TRACE(which);
    if (flags.before == -1)
        return;
    if (flags.during != -1) {
        EXPECT_EQ(flags.during, flags.before) << "while the program waited";
    }
    EXPECT_EQ(flags.after, flags.before) << "once the program had ended";
}

bool is_late(const streams& setup)
{
    return setup.in.late || setup.out.late || setup.err.late;
}

// A record that fills the reader's buffer to its last byte.
constexpr std::size_t record_size = std::size_t{1} << 16;

std::vector<stream_case> stream_cases()
{
    const std::string next = record_break + std::string("NEXT");
    // Six seconds of waiting, past any time-out of a few seconds that a
    // wait might have.
    const milliseconds long_late(6000);
    std::vector<stream_case> cases{
        {"a file, also as output", {.in = {stream::scratch_file}, .out = {stream::scratch_file}}},
        {"a file, a question that is not one",
         {.in = {stream::scratch_file}},
         "2000,29;REST",
         "-1",
         ",29;REST"},
        {"a file ending at the day", {.in = {stream::scratch_file}}, "2000 29", "1", ""},
        {"a file, one byte to give back", {.in = {stream::scratch_file}}, "2000 29;", "1", ";"},
        {"a file, the question past the first block",
         {.in = {stream::scratch_file}},
         std::string(70000, ' ') + "2000 29;REST",
         "1",
         ";REST"},
        {.name = "a terminal, a line typed ahead",
         .setup = {.in = {stream::terminal}, .out = {stream::terminal}},
         .input = "2000 29;REST\nNEXT\n",
         .unread = "NEXT\n",
         .posix_only = true},
        {.name = "a terminal, the question ending its line, a line typed ahead",
         .setup = {.in = {stream::terminal}, .out = {stream::terminal}},
         .input = "2000 29\nNEXT\n",
         .unread = "NEXT\n",
         .posix_only = true},
        // A line ends wherever the terminal ends it: at ^D, at its own line
        // end, at Enter's carriage return in raw mode.
        {.name = "a terminal, a line ended by ^D and one typed ahead",
         .setup = {.in = {stream::terminal}, .out = {stream::terminal}},
         .input = "2000 29;REST\x04NEXT\n",
         .unread = "NEXT\n",
         .posix_only = true},
        {.name = "a terminal, a line ended by its own line end and one typed ahead",
         .setup = {.in = {stream::terminal}, .out = {stream::terminal}},
         .input = "2000 29;REST#NEXT\n",
         .unread = "NEXT\n",
         .posix_only = true},
        {.name = "a raw terminal, a line typed ahead",
         .setup = {.in = {.kind = stream::terminal, .raw = true}, .out = {stream::terminal}},
         .input = "2000 29;REST\rNEXT\r",
         .unread = "NEXT\r",
         .posix_only = true},
        {"a late question on a pipe", {.in = late(stream::pipe)}},
        {"a late question on a blocking pipe", {.in = late(stream::pipe, false)}},
        // Each byte peeked at alone, and consumed before the next.
        {"a late question a byte at a time",
         {.in = {.kind = stream::pipe, .late = true, .byte_at_a_time = true}},
         "2000 29;",
         "1",
         ";"},
        {"a late question on a socket", {.in = late(stream::socket)}},
        {"a late question on a blocking socket", {.in = late(stream::socket, false)}},
        // Ready to poll(2), with nothing to look at: the byte is read away.
        {.name = "a late question behind an out-of-band byte",
         .setup = {.in = {.kind = stream::socket, .late = true, .out_of_band_first = true}},
         .posix_only = true,
         .unbuffered = true},
        // Each look would move the caller's offset: the socket is read.
        {.name = "a socket with a peek offset",
         .setup = {.in = {.kind = stream::socket, .peek_offset = true}},
         .posix_only = true,
         .unbuffered = true},
        // A reset is a read error: before the byte after the day, the day
        // might have gone on.
        {"a socket reset before the byte after the day",
         {.in = {stream::socket}, .in_end = input_end::reset},
         "2000 2",
         "-1",
         ""},
        {"a socket reset after the question", {.in = {stream::socket}, .in_end = input_end::reset}},
        {.name = "a late question on a terminal",
         .setup = {.in = late(stream::terminal, false), .out = {stream::terminal}},
         .unread = "",
         .posix_only = true},
        {.name = "a late question on a non-blocking terminal",
         .setup = {.in = late(stream::terminal), .out = {stream::terminal}},
         .unread = "",
         .posix_only = true},
        {"a late question, then the end of input a while after",
         {.in = late(stream::pipe), .in_end = input_end::a_while_after},
         "2000 29",
         "1",
         ""},
        {"a question a long while late", {.in = late(stream::pipe), .late_for = long_late}},
        {"an output full for a while", {.out = late(stream::pipe)}},
        {"a blocking output full for a while", {.out = late(stream::pipe, false)}},
        {"an output socket full for a while", {.out = late(stream::socket)}},
        {.name = "an error output full for a while",
         .setup = {.out = {stream::at_path, "/dev/full"}, .err = late(stream::pipe)},
         .write_error = ENOSPC},
        {"a datagram", {.in = {stream::datagrams}}, "2000 29\nREST" + next, "1", "NEXT", true},
        {"a question in two datagrams",
         {.in = {stream::datagrams}},
         "2000 2" + (record_break + std::string("9\n")) + next,
         "1",
         "NEXT",
         true},
        {"a late datagram", {.in = late(stream::datagrams)}, "2000 29\n" + next, "1", "NEXT", true},
        {"a record", {.in = {stream::seqpackets}}, "2000 29\nREST" + next, "1", "NEXT", true},
        {"a record of the buffer's size",
         {.in = {stream::seqpackets}},
         "2000 29 " + std::string(record_size - 8, ' ') + next,
         "1",
         "NEXT",
         true},
        {"a record too long",
         {.in = {stream::seqpackets}},
         "2000 29 " + std::string(record_size - 7, ' ') + next,
         "-1",
         "NEXT",
         true},
        {"records ended right after the day",
         {.in = {stream::seqpackets}},
         "2000 29",
         "1",
         "",
         true},
        // Records are one stream: their ends do not end a number.
        {"a number across records",
         {.in = {stream::seqpackets}},
         "19" + (record_break + std::string("04 2")) + record_break + "9;" + next,
         "1",
         "NEXT",
         true},
        {"an empty record ending the input",
         {.in = {stream::seqpackets}, .in_end = input_end::never},
         "2000 29" + (record_break + next),
         "1",
         "NEXT",
         true},
        // Of the packet where the question ends, the system keeps only what
        // is taken; the next packet is left.
        {.name = "a pipe in packet mode",
         .setup = {.in = {stream::packets}},
         .input = "2000 29\nREST" + next,
         .unread = "NEXT",
         .posix_only = true,
         .peeked_only = true},
        {.name = "a question across packets",
         .setup = {.in = {stream::packets}},
         .input = "2000 2" + (record_break + std::string("9;REST")) + next,
         .unread = "NEXT",
         .posix_only = true,
         .peeked_only = true},
    };
    // On a pipe, whose writer has gone or not, and on a socket: what follows
    // the question is left from the byte after the day on, and where the
    // input is not a question, from the byte where the reading stopped.
    const stream_case looked_at[] = {
        {"a pipe", {}},
        {"a pipe, its writer still there", {.in_end = input_end::never}},
        {"a socket, also as output", {.in = {stream::socket}, .out = {stream::socket}}},
    };
    for (const stream_case& c : looked_at) {
        cases.push_back(c);
        cases.push_back({c.name + std::string(", a question that is not one"), c.setup,
                         "2000,29;REST", "-1", ",29;REST"});
        cases.push_back({c.name + std::string(", CR LF after the day"), c.setup,
                         "2000\r\n29\r\nREST", "1", "\r\nREST"});
    }
    return cases;
}

// What the row leaves unread, where the byte that ended the reading goes.
std::string left_by(const stream_case& c)
{
    std::string unread = c.unread;
    if ((c.unbuffered || !byte_after_question_stays(c.setup.in.kind)) && !unread.empty())
        unread.erase(0, 1);
    return unread;
}

// The caller's streams as they were, while the program waited and after.
void expect_callers_state_kept(const stream_case& c, const outcome& result)
{
    expect_state_kept(result.in_flags, "standard input's file status flags");
    expect_state_kept(result.out_flags, "standard output's file status flags");
    const bool on_terminal = c.setup.in.kind == stream::terminal;
    EXPECT_EQ(result.terminal_modes_kept, on_terminal ? std::optional(true) : std::nullopt);
    if (c.setup.out.kind == stream::socket) {
        EXPECT_TRUE(result.out_still_writable);
    }
    if (c.setup.in.peek_offset) {
        EXPECT_EQ(result.in_peek_offset, std::optional(0)) << "the caller's peek offset";
    }
}

// A late question went out late, to a program still waiting for it, and
// the answer came soon after.
void expect_answered_when_sent(const outcome& result)
{
    EXPECT_EQ(result.waiting_for_late_input, std::optional(true)) << "the program waited for it";
    ASSERT_TRUE(result.latency.has_value());
    EXPECT_LT(result.latency->count(), std::chrono::microseconds(answer_within).count())
        << "microseconds from the question's arrival to the answer";
}

// The program waited for a late stream asleep, woken by nothing until it
// came, and then answered soon.
void expect_waited_well(const stream_case& c, const outcome& result)
{
    if (!is_late(c.setup))
        return;
    EXPECT_EQ(result.waited_still, std::optional(true))
        << "the program waited " << c.setup.late_for.count()
        << " ms blocked in a system call, not woken once";
    if (c.setup.in.late)
        expect_answered_when_sent(result);
}

// Every row for `program`.
void expect_each_kind_served(const std::string& program)
{
    for (const stream_case& c : stream_cases()) {
        if ((c.posix_only && windows_programs) || (c.peeked_only && !peeks_input))
            continue;
        SCOPED_TRACE(program + ", " + c.name);
        const outcome result = run(command(program), c.input, c.setup);
        if (c.write_error != 0)
            expect_write_error(result, program, c.write_error);
        else
            expect_answered(result, c.answer);
        EXPECT_EQ(result.unread, left_by(c)) << "what is left for the next reader";
        expect_callers_state_kept(c, result);
        expect_waited_well(c, result);
    }
}

} // namespace

// One test a program, so that the two run side by side.
TEST(Streams, FebcheckServesEachKind)
{
    expect_each_kind_served(febcheck);
}

TEST(Streams, FebquickServesEachKind)
{
    expect_each_kind_served(febquick);
}
