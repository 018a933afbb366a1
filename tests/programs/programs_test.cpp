// Both programs run as processes: the bytes they write, what they leave on
// standard error and their exit status.
#include "support/programs.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

TEST(Programs, AnswerWithTheRemainderOrMinusOne)
{
    struct {
        std::string input;
        std::string febcheck;
        std::string febquick;
    } const cases[] = {
        {"2100 28", "0", "0"},
        {"1900 29", "-1", "-1"},
        {"1899 1", "-1", "1"},
        {"2000 29", "1", "1"},
        {"400 29", "-1", "1"},
        {"-4 28", "-1", "0"},
        {"2000 0", "-1", "-1"},
        {"2000\n29", "1", "1"},
        {"2000\r\n29\r\n", "1", "1"},
        {"  +2000\t\t08 and more", "1", "1"},
        {"2000 " + std::string(64, '0') + "29", "1", "1"},
    };
    for (const auto& c : cases) {
        expect_answer(febcheck, c.input, c.febcheck);
        expect_answer(febquick, c.input, c.febquick);
    }
}

TEST(Programs, AnswerMinusOneToUnreadableInput)
{
    const std::string cases[] = {
        "", "2000", "2000 ", "2000,29", "abc", "- 1 2", "2147483648 1", "2000 2147483648",
    };
    for (const auto& input : cases) {
        expect_answer(febcheck, input, "-1");
        expect_answer(febquick, input, "-1");
    }
}

namespace {

// Ended by `signal`, before it had anything to answer.
void expect_ended_by(const outcome& result, int signal)
{
    EXPECT_EQ(result.term_signal, signal);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(result.timed_out);
}

} // namespace

// Until the byte after the day arrives, the day may yet go on (29 may be
// 291), so it is waited for: on a pipe whose writer stays, and on a
// datagram socket, which has no end of input but an empty record, even
// once its writer has gone. A program that waits is ended by Ctrl-C or a
// plain kill, as any is.
TEST(PosixPrograms, WaitForTheByteAfterTheDayUntilStopped)
{
    const streams waiting[] = {
        {.in_end = input_end::never},
        {.in = {stream::datagrams}},
    };
    for (const auto& program : {febcheck, febquick})
        for (streams setup : waiting)
            for (const int signal : {SIGINT, SIGTERM}) {
                SCOPED_TRACE(program + ", " + strsignal(signal));
                setup.signal = signal;
                expect_ended_by(run(command(program), "2000 29", setup), signal);
            }
}

namespace {

// A command as words for the shell, each quoted.
std::string shell_words(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        line += " '";
        for (const char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

// What `program` does with `input` given `arguments` is what it did without
// them (`plain`): the same output, nothing on standard error, status 0.
void expect_arguments_ignored(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& input, const outcome& plain)
{
    SCOPED_TRACE(program + " with" + shell_words(arguments) + ", given \"" + input + '"');
    const outcome given = run(command(program, arguments), input);
    EXPECT_EQ(given.out, plain.out);
    EXPECT_EQ(given.err, "");
    EXPECT_EQ(given.exit_code, 0);
}

} // namespace

// Arguments are ignored: none is an option, a file to read, or a reason to
// fail. The file named holds another question, answered 0.
TEST(Programs, IgnoreTheirArguments)
{
    const temporary_file other_question("2100 28");
    const std::vector<std::string> argument_lists[] = {
        {"--help"},
        {"-"},
        {other_question.path()},
        {""},
        {"--version", "-", "", other_question.path(), "2100", "28"},
    };
    for (const auto& program : {febcheck, febquick})
        for (const std::string input : {"2000 29", "1900 29"}) {
            const outcome plain = run(command(program), input);
            for (const auto& arguments : argument_lists)
                expect_arguments_ignored(program, arguments, input, plain);
        }
}

// Exactly the question is consumed, numbers out of range included, so a
// second run reads the next one, from a pipe, a socket or a file whose
// offset the runs share: each is left right after the day's last digit,
// the byte that ended it left too.
TEST(Programs, LeaveTheRestOfTheInputForTheNextRun)
{
    const std::string input = "2000 29\n1900 29 99999999999 29 rest";
    const struct {
        const char* name;
        stream in;
    } kinds[] = {
        {"a pipe", {stream::pipe}},
        {"a socket", {stream::socket}},
        {"a file", {stream::scratch_file}},
    };
    const std::string script = shell_words(command(febcheck)) + "; echo;" +
                               shell_words(command(febquick)) + "; echo;" +
                               shell_words(command(febcheck)) + "; echo; cat";
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const outcome result = run({"/bin/sh", "-c", script}, input, {.in = kind.in});
        EXPECT_EQ(result.out,
                  byte_after_question_stays(kind.in.kind) ? "1\n-1\n-1\n rest" : "1\n-1\n-1\nrest");
        EXPECT_EQ(result.exit_code, 0);
    }
}

namespace {

bool refused(const streams& setup)
{
    try {
        (void)run(command(febcheck), "", setup);
    } catch (const std::invalid_argument&) {
        return true;
    }
    return false;
}

} // namespace

// The harness itself: a stream kind given for a descriptor it cannot be is
// refused, rather than set up as something else.
TEST(Harness, RefusesAStreamWhereItCannotServe)
{
    const streams misplaced[] = {
        {.out = {stream::datagrams}},
        {.in = {stream::broken_pipe}},
        {.err = {stream::failing}},
        {.in = late(stream::terminal), .out = late(stream::terminal)},
        {.in = late(stream::scratch_file)},
    };
    for (const streams& setup : misplaced)
        EXPECT_TRUE(refused(setup));
}
