// Both programs under faults of their streams and under hostile input: each
// gets its decided answer, without a crash or a hang.
#include "support/programs.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/syscall.h>
#include <vector>

using namespace std::string_literals;

// A full disk, no standard output at all, and a broken pipe where SIGPIPE
// is ignored or blocked (on Windows, where there is no SIGPIPE, always).
TEST(Faults, ReportAnAnswerThatCannotBeWritten)
{
    struct {
        streams setup;
        int posix_error;
    } const cases[] = {
        {{.out = {stream::at_path, "/dev/full"}}, ENOSPC},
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

namespace {

// The words that run `program` from the shell `script`, which ends in
// exec "$@"; `arguments`, if any, come first, as $1 and on, for the script
// to shift off.
std::vector<std::string> under_shell(const std::string& script, const std::string& program,
                                     std::vector<std::string> arguments = {})
{
    std::vector<std::string> words{"/bin/sh", "-c", script, "sh"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (const std::string& word : command(program))
        words.push_back(word);
    return words;
}

// Runs `program` with its output appended to `out`, which holds 511 bytes,
// under a file-size limit of one block of 512: the first byte of the answer
// is written, and the next write fails, SIGXFSZ as `sigxfsz` says.
outcome run_at_size_limit(const std::string& program, const temporary_file& out,
                          disposition sigxfsz)
{
    const auto words =
        under_shell(R"(out=$1; shift; ulimit -f 1; exec "$@" >>"$out")", program, {out.path()});
    return run(words, "2000 30", {.sigxfsz = sigxfsz});
}

std::string contents(const temporary_file& file)
{
    std::ifstream stream(file.path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

const std::string room(511, '.');

} // namespace

// An answer cut short, with SIGXFSZ ignored or blocked, is reported; what
// was written of it stays.
TEST(Faults, ReportAnAnswerCutShort)
{
    for (const auto& program : {febcheck, febquick})
        for (const disposition sigxfsz : {disposition::ignored, disposition::blocked}) {
            SCOPED_TRACE(program + (sigxfsz == disposition::ignored ? ", ignored" : ", blocked"));
            const temporary_file out(room);
            expect_write_error(run_at_size_limit(program, out, sigxfsz), program, EFBIG);
            EXPECT_EQ(contents(out), room + "-");
        }
}

// At its default action, SIGXFSZ ends the program, as SIGPIPE does.
TEST(PosixFaults, EndAtTheFileSizeLimit)
{
    for (const auto& program : {febcheck, febquick}) {
        SCOPED_TRACE(program);
        const temporary_file out(room);
        const outcome result = run_at_size_limit(program, out, disposition::default_action);
        EXPECT_EQ(result.term_signal, SIGXFSZ);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(contents(out), room + "-");
    }
}

// With no descriptor free for the copy that a pipe is looked at through,
// the pipe is read a byte at a time: the same answer, though the byte after
// the day is taken with it. Below the limit of 5, descriptor 3 alone is
// free, for the loader (an emulator's too) to open a file at a time.
TEST(PosixFaults, AnswerWithNoDescriptorFree)
{
    const std::string script =
        R"(exec 3<&- 4</dev/null 5<&- 6<&- 7<&- 8<&- 9<&-; ulimit -n 5; exec "$@")";
    for (const auto& program : {febcheck, febquick}) {
        SCOPED_TRACE(program);
        const outcome result = run(under_shell(script, program), "2000 29;REST");
        expect_answered(result, "1");
        EXPECT_EQ(result.unread, "REST");
    }
}

// A file past 2 GiB, whose offsets a 32-bit build's calls must take too: it
// is left right after the day, as any file is.
TEST(PosixFaults, LeaveAFilePast2GiBRightAfterTheDay)
{
    const temporary_file file("2000 29;REST");
    std::filesystem::resize_file(file.path(), std::uintmax_t{3} << 30);
    for (const auto& program : {febcheck, febquick}) {
        SCOPED_TRACE(program);
        const std::string script = R"(file=$1; shift; { "$@"; head -c 5; } <"$file")";
        expect_answered(run(under_shell(script, program, {file.path()}), ""), "1;REST");
    }
}

namespace {

// `program` run with the system calls `calls` (CALL or CALL:FD, as refuse
// takes them) refused as `how` says: an errno's number, or "interrupt".
std::vector<std::string> refusing(const std::string& how, const std::vector<std::string>& calls,
                                  const std::string& program)
{
    std::vector<std::string> words{REFUSE_PATH, how};
    words.insert(words.end(), calls.begin(), calls.end());
    words.emplace_back("--");
    for (const std::string& word : command(program))
        words.push_back(word);
    return words;
}

} // namespace

// Where looking is refused (tee(2), recv(2)'s peek), a byte a read gives
// the same answer; where waiting is (poll(2)), a read waits in its place.
TEST(PosixFaults, AnswerWhereACallIsRefused)
{
    const std::vector<std::string> waits{std::to_string(SYS_ppoll),
#ifdef SYS_poll // only ppoll where poll is made of it
                                         std::to_string(SYS_poll)
#endif
    };
    struct {
        int error;
        std::vector<std::string> calls;
        streams setup;
    } const cases[] = {
        {EPERM, {std::to_string(SYS_tee)}, {}},
        {EPERM, {std::to_string(SYS_recvfrom)}, {.in = {stream::socket}}},
        {ENOSYS, waits, {.in = late(stream::pipe, false)}},
        {ENOSYS, waits, {.in = late(stream::socket, false)}},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases) {
            SCOPED_TRACE(program + ", refused: " + c.calls.front());
            const outcome result =
                run(refusing(std::to_string(c.error), c.calls, program), "2000 29;REST", c.setup);
            expect_answered(result, "1");
            EXPECT_EQ(result.unread, "REST");
        }
}

// A call that a signal interrupts is made again: a record socket whose kind
// was being found is still read a record at a time, and its next record
// left whole.
TEST(PosixFaults, AnswerWhereACallIsInterrupted)
{
    const std::vector<std::string> finding_the_kind[] = {
        {std::to_string(SYS_fstat) + ":0",
#ifdef SYS_newfstatat // fstat made of it
         std::to_string(SYS_newfstatat) + ":0"
#endif
        },
        {std::to_string(SYS_getsockopt) + ":0"},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& calls : finding_the_kind) {
            SCOPED_TRACE(program + ", interrupted: " + calls.front());
            const outcome result =
                run(refusing("interrupt", calls, program),
                    "2000 29\nREST" + (record_break + "NEXT"s), {.in = {stream::datagrams}});
            expect_answered(result, "1");
            EXPECT_EQ(result.unread, "NEXT");
        }
}

// Where what was peeked at cannot be consumed (its reads refused), it would
// be peeked at and parsed again: a read error instead, before the byte after
// the day, answered -1. The question lies past the first peek's bytes, so
// that those are consumed while it is read.
TEST(PosixFaults, AnswerMinusOneWhereConsumingFails)
{
    const std::vector<std::string> reads_of_the_input{std::to_string(SYS_read) + ":0"};
    for (const auto& program : {febcheck, febquick}) {
        SCOPED_TRACE(program);
        const auto words = refusing(std::to_string(EIO), reads_of_the_input, program);
        expect_answered(run(words, std::string(70000, ' ') + "2000 29;REST"), "-1");
    }
}

TEST(Faults, AnswerMinusOneWhenStandardInputCannotBeRead)
{
    for (const auto& program : {febcheck, febquick}) {
        expect_answer(program, "", "-1", {stream::closed});
        expect_answer(program, "", "-1", {stream::at_path, "/"});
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

// A mebibyte a unit natively, an eighth of one under an emulator, where
// each read costs more; still far past any buffer a reader might hold.
TEST(Faults, ReadLargeInputsToTheirDecidedAnswer)
{
    const std::size_t unit = emulated ? std::size_t{1} << 17 : std::size_t{1} << 20;
    const std::string spaces(10 * unit, ' ');
    const std::string zeros(unit, '0');
    const std::string nines(unit, '9');
    struct {
        std::string input;
        std::string answer;
    } const cases[] = {
        {spaces + "2000 29", "1"},
        {"2000 " + zeros + "29", "1"},
        {nines + " 29", "-1"},
        {"2000 " + nines, "-1"},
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
        {"2000 29\0"s, "1"},
        {"2000\0 29"s, "-1"},
        {"\0 2000 29"s, "-1"},
        {"2000 29\xff\x80", "1"},
        {"\x80"s + "2000 29", "-1"},
        {"2000\xa0"s + "29", "-1"},
        {"2000 2\xe9"s + "9", "2"},
        {"2000 29\xfe"
         "5",
         "1"},
        // Text saved with a byte order mark, in UTF-8 and in UTF-16.
        {"\xef\xbb\xbf"s + "2000 29", "-1"},
        {"\xff\xfe"
         "2\0"
         "0\0"
         "0\0"
         "0\0 \0"
         "2\0"
         "9\0"s,
         "-1"},
    };
    for (const auto& program : {febcheck, febquick})
        for (const auto& c : cases)
            expect_answer(program, c.input, c.answer);
}
