// Both programs under faults of their streams and under hostile input: each
// gets its decided answer, without a crash or a hang.
#include "support/programs.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace std::string_literals;

TEST(Faults, ReportAnAnswerThatCannotBeWritten)
{
    // Opening /dev/full succeeds and each write to it fails with ENOSPC; a closed descriptor fails
    // with EBADF. The texts are the C library's for those errors.
    struct {
        stream out;
        std::string error;
    } const cases[] = {
        {{stream::path, "/dev/full"}, "write error: No space left on device\n"},
        {{stream::closed}, "write error: Bad file descriptor\n"},
    };
    for (const auto& [name, path] :
         {std::pair{"febcheck", febcheck}, std::pair{"febquick", febquick}})
        for (const auto& c : cases) {
            // The question is valid, so only the write can fail. The error line starts with the
            // bare name, not the path that was run.
            const outcome result = run({path}, "2000 29", {}, c.out);
            EXPECT_EQ(result.err, std::string(name) + ": " + c.error);
            EXPECT_EQ(result.exit_code, 1) << name;
        }
}

TEST(Faults, DieOfSigpipeOnABrokenPipe)
{
    for (const auto& program : {febcheck, febquick}) {
        // The signal ends the process at its write, so no error line follows, unlike the failures
        // above.
        const outcome result = run({program}, "2000 29", {}, {stream::broken_pipe});
        EXPECT_EQ(result.term_signal, SIGPIPE) << program;
        EXPECT_EQ(result.err, "") << program;
    }
}

TEST(Faults, AnswerMinusOneWhenStandardInputCannotBeRead)
{
    for (const auto& program : {febcheck, febquick}) {
        expect_answer(program, "", "-1", {stream::closed});
        // A directory can be opened for reading, but reading it fails, so this reaches the read
        // error with a valid descriptor.
        expect_answer(program, "", "-1", {stream::path, "/"});
    }
}

TEST(Faults, ReadLargeInputsToTheirDecidedAnswer)
{
    // Leading spaces and zeros must not count against a length limit: the day is still 29, and 29
    // % 7 is 1. The nines exceed 32 bits.
    const std::string ten_mib_of_space(10 << 20, ' ');
    const std::string one_mib_of_zeros(1 << 20, '0');
    const std::string one_mib_of_nines(1 << 20, '9');
    struct {
        std::string input;
        std::string answer;
    } const cases[] = {
        {ten_mib_of_space + "2000 29", "1"},
        {"2000 " + one_mib_of_zeros + "29", "1"},
        {one_mib_of_nines + " 29", "-1"},
        {"2000 " + one_mib_of_nines, "-1"},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases)
            expect_answer(program, c.input, c.answer);
}

TEST(Faults, AnswerInputWithNulAndHighBytes)
{
    // The s suffix keeps bytes from a NUL on, which a plain literal would lose. Literals are split
    // after a hex escape because it would swallow the digits that follow. In the last row the byte
    // 0xe9 ends the day at 2.
    struct {
        std::string input;
        std::string answer;
    } const cases[] = {
        {"2000 29\0"s, "1"},        {"2000\0 29"s, "-1"},        {"\0 2000 29"s, "-1"},
        {"2000 29\xff\x80", "1"},   {"\x80"s + "2000 29", "-1"}, {"2000\xa0"s + "29", "-1"},
        {"2000 2\xe9"s + "9", "2"},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases)
            expect_answer(program, c.input, c.answer);
}
