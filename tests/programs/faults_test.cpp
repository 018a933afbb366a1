// Both programs under faults of their streams and under hostile input: each
// gets its decided answer, without a crash or a hang.
#include "support/programs.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// "PROGRAM: write error: WORDS", where the words are the system's own: one
// line, with some words.
bool is_write_error_line(const std::string& line, const std::string& name)
{
    const std::string prefix = name + ": write error: ";
    return line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 1 &&
           line.find_first_of("\r\n") == line.size() - 1;
}

// The error line and status 1; on POSIX, the words are strerror's for
// `posix_error`.
void expect_write_error(const outcome& result, const std::string& program, int posix_error)
{
    const std::string name = program == febcheck ? "febcheck" : "febquick";
    EXPECT_TRUE(is_write_error_line(result.err, name)) << '"' << result.err << '"';
    if (!windows_programs) {
        EXPECT_EQ(result.err, name + ": write error: " + std::strerror(posix_error) + '\n');
    }
    EXPECT_EQ(result.out, "") << program;
    EXPECT_EQ(result.exit_code, 1) << program;
}

} // namespace

// A full disk, no standard output at all, and a broken pipe where SIGPIPE
// is ignored or blocked (on Windows, where there is no SIGPIPE, always).
TEST(Faults, ReportAnAnswerThatCannotBeWritten)
{
    struct {
        streams setup;
        int posix_error;
    } const cases[] = {
        {{.out = {stream::path, "/dev/full"}}, ENOSPC},
        {{.out = {stream::closed}}, EBADF},
        {{.out = {stream::broken_pipe}, .sigpipe = disposition::ignored}, EPIPE},
        {{.out = {stream::broken_pipe}, .sigpipe = disposition::blocked}, EPIPE},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases)
            expect_write_error(run(command(program), "2000 29", c.setup), program, c.posix_error);
}

TEST(Faults, EndOnABrokenPipe)
{
    for (const auto& program : {febcheck, febquick}) {
        const outcome result = run(command(program), "2000 29", {.out = {stream::broken_pipe}});
        if (windows_programs) {
            expect_write_error(result, program, EPIPE);
        } else {
            EXPECT_EQ(result.term_signal, SIGPIPE) << program;
            EXPECT_EQ(result.err, "") << program;
        }
    }
}

// An output left non-blocking and full for a while is waited for, as the
// input is: the answer, or the error line when the answer has nowhere to go.
TEST(Faults, WaitForAnOutputThatIsFullForAWhile)
{
    for (const auto& program : {febcheck, febquick}) {
        const outcome answered = run(command(program), "2000 29", {.out = {stream::late}});
        EXPECT_EQ(answered.out, "1") << program;
        EXPECT_EQ(answered.err, "") << program;
        EXPECT_EQ(answered.exit_code, 0) << program;

        const outcome reported = run(command(program), "2000 29",
                                     {.out = {stream::path, "/dev/full"}, .err = {stream::late}});
        expect_write_error(reported, program, ENOSPC);
    }
}

namespace {

// A run that waited `late_for` cost next to nothing beyond the on-time one.
void expect_waited(const outcome& late, const outcome& on_time, std::chrono::milliseconds late_for,
                   const std::string& shown)
{
    constexpr long allowed_switches = 20;
    const auto beyond =
        std::chrono::duration_cast<std::chrono::milliseconds>(late.cpu_time - on_time.cpu_time);
    EXPECT_LT(beyond.count(), (late_for / 10).count())
        << shown << ": milliseconds of processor time beyond an on-time run";
    if (!windows_programs) {
        EXPECT_LT(late.voluntary_switches - on_time.voluntary_switches, allowed_switches)
            << shown << ": switches beyond an on-time run";
    }
}

} // namespace

// Waiting is waiting, not asking again and again: a late question, on a
// pipe or a socket, or an output or error output full for a second, costs
// next to no processor time beyond that of a run where nothing is late,
// which takes the start-up (tens of milliseconds under an emulator) out of
// the count. Measured on two cores, idle and with three busy loops:
// waiting, natively, under qemu and under wine, the late runs differed from
// the on-time one by 18 ms at most; a program spinning on EAGAIN used 860
// to 990 ms of the second idle, 180 ms or more loaded. A tenth of the wait
// lies well between. Nor is it napping and asking again: a wait gave up the
// processor once or not at all beyond an on-time run, where a
// millisecond's nap makes hundreds of switches in a second. (Under wine
// these pipes are waited on inside ReadFile and WriteFile: the programs'
// own loop serves only a pipe in non-waiting mode, which a Windows parent
// makes, and naps there, as nothing else waits on one.)
// Natively, the question comes six seconds late, past any time-out of a
// few seconds that a wait might have.
TEST(Faults, WaitWithoutUsingTheProcessor)
{
    using std::chrono::milliseconds;
    const milliseconds question_late_for = emulated ? milliseconds(1000) : milliseconds(6000);
    constexpr milliseconds late_for(1000);
    const struct {
        const char* name;
        streams setup;
        bool reported; // the answer has nowhere to go: the error line instead
    } cases[] = {
        {"a late question", {.in = {stream::late}, .late_for = question_late_for}, false},
        {"a late question on a socket", {.in = {stream::late_socket}, .late_for = late_for}, false},
        {"an output full for a while", {.out = {stream::late}, .late_for = late_for}, false},
        {"an error output full for a while",
         {.out = {stream::path, "/dev/full"}, .err = {stream::late}, .late_for = late_for},
         true},
    };
    for (const auto& program : {febcheck, febquick}) {
        const outcome on_time = run(command(program), "2000 29");
        for (const auto& c : cases) {
            const outcome late = run(command(program), "2000 29", c.setup);
            if (c.reported)
                expect_write_error(late, program, ENOSPC);
            else
                EXPECT_EQ(late.out, "1") << program << ", " << c.name;
            expect_waited(late, on_time, c.setup.late_for, program + ", " + c.name);
        }
    }
}

// A write that stops short, at a file-size limit one byte away: the first
// byte of the answer is written, and the next write fails. With SIGXFSZ
// ignored, that is reported; at its default action, it ends the program,
// as SIGPIPE does (POSIX alone: Windows has no such signal). The limit is
// counted in blocks of 512 bytes.
TEST(Faults, ReportAnAnswerCutShort)
{
    const std::string script = R"(out=$1; shift; trap '' XFSZ; ulimit -f 1; exec "$@" >>"$out")";
    const std::string by_default = R"(out=$1; shift; ulimit -f 1; exec "$@" >>"$out")";
    const std::string room(511, '.');
    for (const auto& program : {febcheck, febquick})
        for (const auto& [run_with, ended_by_signal] :
             {std::pair{script, false}, std::pair{by_default, true}}) {
            if (ended_by_signal && windows_programs)
                continue;
            SCOPED_TRACE(program +
                         (ended_by_signal ? ", SIGXFSZ by default" : ", SIGXFSZ ignored"));
            const temporary_file out(room);
            std::vector<std::string> words{"/bin/sh", "-c", run_with, "sh", out.path()};
            for (const std::string& word : command(program))
                words.push_back(word);
            const outcome result = run(words, "2000 30");
            if (ended_by_signal) {
                EXPECT_EQ(result.term_signal, SIGXFSZ);
                EXPECT_EQ(result.err, "");
            } else {
                expect_write_error(result, program, EFBIG);
            }
            std::ifstream written(out.path(), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), room + "-");
        }
}

TEST(Faults, AnswerMinusOneWhenStandardInputCannotBeRead)
{
    for (const auto& program : {febcheck, febquick}) {
        expect_answer(program, "", "-1", {stream::closed});
        expect_answer(program, "", "-1", {stream::path, "/"});
    }
}

// A read error before the byte that ends the day leaves the question
// unread; after that byte nothing more is read, so the error is not seen.
TEST(Faults, AnswerMinusOneWhenAReadFailsBeforeTheDayEnds)
{
    if (!available(stream::failing))
        GTEST_SKIP() << "no /proc here, to make a read fail";
    struct {
        std::string input; // what is read before the error
        std::string answer;
    } const cases[] = {
        {"", "-1"}, {"2000 2", "-1"}, {"2000 29", "-1"}, {"2000 29 ", "1"}, {"2000 29\n2", "1"},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases)
            expect_answer(program, c.input, c.answer, {stream::failing});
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
