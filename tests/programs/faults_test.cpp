// Both programs under faults of their streams and under hostile input: each
// gets its decided answer, without a crash or a hang.
#include "support/programs.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace std::string_literals;

// The error line keeps its form everywhere; the words after it are the
// platform's own.
TEST(Faults, ReportAnAnswerThatCannotBeWritten)
{
    struct {
        stream out;
        std::string posix_error;
        std::string windows_error;
    } const cases[] = {
        {{stream::path, "/dev/full"}, "No space left on device", "Disk full"},
        {{stream::closed}, "Bad file descriptor", "Invalid handle"},
    };
    for (const auto& [name, path] :
         {std::pair{"febcheck", febcheck}, std::pair{"febquick", febquick}})
        for (const auto& c : cases) {
            const outcome result = run(command(path), "2000 29", {}, c.out);
            const std::string& error = windows_programs ? c.windows_error : c.posix_error;
            EXPECT_EQ(result.err, std::string(name) + ": write error: " + error + '\n');
            EXPECT_EQ(result.exit_code, 1) << name;
        }
}

TEST(Faults, DieOfSigpipeOnABrokenPipe)
{
    if (windows_programs)
        GTEST_SKIP() << "Windows has no SIGPIPE: a broken pipe is a write error there";
    for (const auto& program : {febcheck, febquick}) {
        const outcome result = run(command(program), "2000 29", {}, {stream::broken_pipe});
        EXPECT_EQ(result.term_signal, SIGPIPE) << program;
        EXPECT_EQ(result.err, "") << program;
    }
}

TEST(Faults, AnswerMinusOneWhenStandardInputCannotBeRead)
{
    for (const auto& program : {febcheck, febquick}) {
        expect_answer(program, "", "-1", {stream::closed});
        expect_answer(program, "", "-1", {stream::path, "/"});
    }
}

// Each byte is a read of its own, so under an emulator the sizes are cut to
// an eighth; still far past any buffer a reader might hold the input in.
TEST(Faults, ReadLargeInputsToTheirDecidedAnswer)
{
    const std::size_t mib = emulated ? std::size_t{1} << 20 >> 3 : std::size_t{1} << 20;
    const std::string ten_mib_of_space(10 * mib, ' ');
    const std::string one_mib_of_zeros(mib, '0');
    const std::string one_mib_of_nines(mib, '9');
    struct {
        std::string input;
        std::string answer;
    } const cases[] = {
        {ten_mib_of_space + "2000 29", "1"},
        {"2000 " + one_mib_of_zeros + "29", "1"},
        {one_mib_of_nines + " 29", "-1"},
        {"2000 " + one_mib_of_nines, "-1"},
    };
    // Ten million reads take their time on a loaded machine.
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases)
            expect_answer(program, c.input, c.answer, {}, std::chrono::seconds(180));
}

TEST(Faults, AnswerInputWithNulAndHighBytes)
{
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
