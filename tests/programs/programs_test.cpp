// Both programs run as processes: the bytes they write, what they leave on
// standard error and their exit status.
#include "support/oracle.hpp"
#include "support/programs.hpp"

#include <gtest/gtest.h>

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
        {"1900 1", "1", "1"},
        {"1900 13", "6", "6"},
        {"1899 1", "-1", "1"},
        {"2101 29", "-1", "-1"},
        {"2000 29", "1", "1"},
        {"1800 29", "-1", "-1"},
        {"2200 29", "-1", "-1"},
        {"2004 30", "-1", "-1"},
        {"400 29", "-1", "1"},
        {"100 29", "-1", "-1"},
        {"-4 28", "-1", "0"},
        {"2000 0", "-1", "-1"},
        {"2000 -1", "-1", "-1"},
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

// A sample of the years swept in-process, through the whole program.
TEST(Programs, AgreeWithTheStandardCalendar)
{
    for (const std::int32_t year :
         {1899, 1900, 1904, 2000, 2001, 2100, 2101, 0, -4, 100, 400, INT32_MIN, INT32_MAX})
        for (std::int32_t day = -2; day <= 33; ++day) {
            const std::string input = std::to_string(year) + ' ' + std::to_string(day);
            expect_answer(febcheck, input, std::to_string(oracle_febcheck(year, day)));
            expect_answer(febquick, input, std::to_string(oracle_febquick(year, day)));
        }
}

// The answer comes once the byte after the day has arrived, without waiting
// for the end of input, which here never comes while the program runs.
TEST(Programs, AnswerOnceTheByteAfterTheDayArrives)
{
    for (const auto& program : {febcheck, febquick}) {
        const outcome result = run(command(program), "2000 29\n", {.in = {stream::pipe_kept}});
        EXPECT_FALSE(result.timed_out) << program;
        EXPECT_EQ(result.out, "1") << program;
        EXPECT_EQ(result.exit_code, 0) << program;
    }
}

// Until that byte, the day may yet go on (29 may be 291), so it is waited for.
TEST(Programs, WaitForTheByteAfterTheDay)
{
    for (const auto& program : {febcheck, febquick}) {
        const outcome result =
            run(command(program), "2000 29", {.in = {stream::pipe_kept}}, std::chrono::seconds(1));
        EXPECT_TRUE(result.timed_out) << program;
        EXPECT_EQ(result.out, "") << program;
    }
}

// A question that comes late on a non-blocking input is waited for.
TEST(Programs, WaitForALateQuestion)
{
    for (const auto& program : {febcheck, febquick}) {
        expect_answer(program, "2000 29", "1", {stream::late});
        expect_answer(program, "2000 29", "1", {stream::late_socket});
    }
}

namespace {

void expect_kept(const outcome::flags& flags, const std::string& shown)
{
    EXPECT_NE(flags.before, -1) << shown;
    EXPECT_EQ(flags.after, flags.before) << shown;
}

} // namespace

// Whoever shares the streams finds them as they were: waiting on a
// non-blocking one leaves it non-blocking, and a blocking one stays
// blocking.
TEST(Programs, LeaveTheStreamsAsTheyWere)
{
    const struct {
        const char* name;
        streams setup;
    } cases[] = {
        {"blocking pipes", {}},
        {"blocking sockets", {.in = {stream::socket}, .out = {stream::socket}}},
        {"a late question", {.in = {stream::late}}},
        {"a late question on a socket", {.in = {stream::late_socket}}},
        {"an output full for a while", {.out = {stream::late}}},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases) {
            const outcome result = run(command(program), "2000 29", c.setup);
            const std::string shown = program + ", " + c.name;
            EXPECT_EQ(result.out, "1") << shown;
            expect_kept(result.in_flags, shown + ": standard input's flags");
            expect_kept(result.out_flags, shown + ": standard output's flags");
        }
}

// On a terminal, where a person types the question: the answer comes once
// the line is entered, though the input never ends, with no line end; what
// follows the day on the line stays for whoever reads next.
TEST(Programs, AnswerOnATerminal)
{
    if (!available(stream::terminal))
        GTEST_SKIP() << "no pseudo-terminal here";
    for (const auto& program : {febcheck, febquick}) {
        const outcome result = run(command(program), "2000 29 next\n",
                                   {.in = {stream::terminal}, .out = {stream::terminal}});
        expect_answered(result, "1", program);
        EXPECT_EQ(result.unread, "next\n") << program;
    }
}

// Bytes past 0x7F are bytes like any other, whatever the sign of the
// platform's char: none is an end of input or a failed read, and each ends
// the day.
TEST(Programs, EndTheDayAtAnyHighByte)
{
    for (const auto& program : {febcheck, febquick})
        for (int value = 0x80; value <= 0xff; ++value)
            expect_answer(program, "2000 29" + std::string(1, static_cast<char>(value)) + "5", "1");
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
    const outcome given = run(command(program, arguments), input);
    const std::string shown =
        program + " with" + shell_words(arguments) + ", given \"" + input + '"';
    EXPECT_EQ(given.out, plain.out) << shown;
    EXPECT_EQ(given.err, "") << shown;
    EXPECT_EQ(given.exit_code, 0) << shown;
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
// second run reads the next one: from a pipe or a socket, or from a file
// whose offset the runs share, where each is left right after the day's
// last digit rather than after the byte that ended it.
TEST(Programs, LeaveTheRestOfTheInputUnread)
{
    const std::string input = "2000 29\n1900 29 99999999999 29 rest";
    const temporary_file file(input);
    const struct {
        const char* name;
        stream in;
        const char* out;
    } kinds[] = {
        {"a pipe", {stream::pipe}, "1\n-1\n-1\nrest"},
        {"a socket", {stream::socket}, "1\n-1\n-1\nrest"},
        {"a file", {stream::path, file.path().c_str()}, "1\n-1\n-1\n rest"},
    };
    const std::string script = shell_words(command(febcheck)) + "; echo;" +
                               shell_words(command(febquick)) + "; echo;" +
                               shell_words(command(febcheck)) + "; echo; cat";
    for (const auto& kind : kinds) {
        const outcome result = run({"/bin/sh", "-c", script}, input, {.in = kind.in});
        EXPECT_EQ(result.out, kind.out) << kind.name;
        EXPECT_EQ(result.exit_code, 0) << kind.name;
    }
}

// Where the reading stops: a pipe keeps what follows the byte that ended
// it, a file that byte too, for a question and for one rejected at a byte
// that cannot go on.
TEST(Programs, StopRightAfterTheQuestionInAFile)
{
    const struct {
        std::string input;
        const char* after_pipe;
        const char* after_file;
    } cases[] = {
        {"2000 29;next", "1\nnext", "1\n;next"},
        {"2000,29;next", "-1\n29;next", "-1\n,29;next"},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases) {
            SCOPED_TRACE(program + " given \"" + c.input + '"');
            const std::string script = shell_words(command(program)) + "; echo; cat";
            const temporary_file file(c.input);
            EXPECT_EQ(run({"/bin/sh", "-c", script}, c.input).out, c.after_pipe);
            EXPECT_EQ(
                run({"/bin/sh", "-c", script}, "", {.in = {stream::path, file.path().c_str()}}).out,
                c.after_file);
        }
}

// Input that comes in records, from a datagram or a sequenced-packet
// socket, is read a whole record at a time, since the rest of a record
// read in part is lost: the question is taken from the records in order,
// and those after its own stay unread. A record longer than any datagram
// is a read error. (No such socket is a Windows program's standard input.)
TEST(Programs, TakeRecordsWhole)
{
    const std::string next = record_break + std::string("NEXT");
    const struct {
        const char* name;
        stream::kind_t kind;
        std::string input;
        const char* answer;
        const char* unread;
    } cases[] = {
        {"a datagram", stream::datagrams, "2000 29\n" + next, "1", "NEXT"},
        {"the question in two datagrams", stream::datagrams,
         "2000 2" + (record_break + std::string("9\n")) + next, "1", "NEXT"},
        {"a record and more", stream::seqpackets, "2000 29\nREST" + next, "1", "NEXT"},
        {"a record too long", stream::seqpackets,
         "2000 29 " + std::string(std::size_t{1} << 16, ' ') + next, "-1", "NEXT"},
        {"a pipe, for its bytes", stream::pipe, "2000 29\nREST" + next, "1", "REST\x1eNEXT"},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases) {
            SCOPED_TRACE(program + ", " + c.name);
            const outcome result = run(command(program), c.input, {.in = {c.kind}});
            expect_answered(result, c.answer, "");
            EXPECT_EQ(result.unread, c.unread);
        }
}
