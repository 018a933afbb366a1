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
    for (const auto& program : {febcheck, febquick})
        expect_answer(program, "2000 29", "1", {stream::late});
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

} // namespace

// Exactly the question is consumed, numbers out of range included, so a
// second run reads the next one.
TEST(Programs, LeaveTheRestOfTheInputUnread)
{
    const std::string script = shell_words(command(febcheck)) + "; echo;" +
                               shell_words(command(febquick)) + "; echo;" +
                               shell_words(command(febcheck)) + "; echo; cat";
    const outcome result = run({"/bin/sh", "-c", script}, "2000 29\n1900 29 99999999999 29 rest");
    EXPECT_EQ(result.out, "1\n-1\n-1\nrest");
    EXPECT_EQ(result.exit_code, 0);
}
