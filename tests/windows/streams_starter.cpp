// Starts a program with the standard input and output that only a Windows
// parent makes, and checks what the program does with them:
// - a pipe in non-waiting mode (PIPE_NOWAIT), as a parent that shares its
//   pipes may leave them: a question that is written late, and an output
//   that is full for a while, still give the whole answer and status 0, and
//   each pipe is left in the mode it was found in, for whoever shares it;
// - a pipe in message mode: the question is taken from a message, and the
//   rest of that message and the next stay in the pipe;
// - a file: its position is left right after the day's last digit, or at
//   the byte where a question that cannot be read stopped.
//
//   streams_starter PROGRAM
//
// Exits with status 0 when every case holds, 1 when one does not, 2 when
// the pipes, the files or the process could not be set up.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <windows.h>

namespace {

constexpr std::string_view question = "2000 29 ";
constexpr std::string_view answer = "1";

// Long enough for the program to start, under wine too, and find its pipe
// not ready; one that does not wait has ended by then.
constexpr DWORD while_ms = 1000;
// Between the pieces of a late question, so that it is late mid-number too.
constexpr DWORD piece_ms = 100;
constexpr DWORD pipe_size = 4096;
// A pipe that takes this much without becoming full is not in non-waiting
// mode, and would take everything.
constexpr std::size_t fill_limit = std::size_t{64} << 20;
constexpr char filler_byte = '.';

void check(bool succeeded, const char* call)
{
    if (succeeded)
        return;
    (void)std::fprintf(stderr, "streams_starter: %s failed: error %lu\n", call, GetLastError());
    std::exit(2);
}

struct pipe_ends {
    HANDLE ours = nullptr;   // waits, as a pipe does unless told otherwise
    HANDLE theirs = nullptr; // inherited by the program
};

// A pipe for the program to read from or write to; its end is set to
// non-waiting mode when `nowait`. The mode belongs to the handle's file
// object, which the program's inherited handle shares.
pipe_ends make_pipe(bool program_reads, bool nowait)
{
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    check(CreatePipe(&read, &write, nullptr, pipe_size) != FALSE, "CreatePipe");
    const pipe_ends ends = program_reads ? pipe_ends{write, read} : pipe_ends{read, write};
    check(SetHandleInformation(ends.theirs, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != FALSE,
          "SetHandleInformation");
    if (nowait) {
        DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        check(SetNamedPipeHandleState(ends.theirs, &mode, nullptr, nullptr) != FALSE,
              "SetNamedPipeHandleState");
    }
    return ends;
}

void write_all(HANDLE handle, std::string_view bytes)
{
    DWORD written = 0;
    check(WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
                  FALSE &&
              written == bytes.size(),
          "WriteFile");
}

// Writes through `handle`, in non-waiting mode, until the pipe takes no
// more; returns how many bytes that took.
std::size_t fill(HANDLE handle)
{
    const std::string filler(pipe_size, filler_byte);
    std::size_t filled = 0;
    for (;;) {
        DWORD written = 0;
        check(WriteFile(handle, filler.data(), pipe_size, &written, nullptr) != FALSE, "WriteFile");
        if (written == 0)
            return filled;
        filled += written;
        if (filled > fill_limit) {
            (void)std::fprintf(stderr, "streams_starter: the output never became full: "
                                       "it is not in non-waiting mode\n");
            std::exit(2);
        }
    }
}

// Everything that comes through `handle` until `process` has ended: the
// starter holds the program's end too, to read its mode afterwards, so the
// pipe's own end never comes.
std::string read_until_ended(HANDLE handle, HANDLE process)
{
    std::string text;
    std::array<char, pipe_size> buffer{};
    for (;;) {
        const bool ended = WaitForSingleObject(process, 1) == WAIT_OBJECT_0;
        DWORD available = 0;
        check(PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) != FALSE,
              "PeekNamedPipe");
        while (available > 0) {
            DWORD count = 0;
            check(ReadFile(handle, buffer.data(), pipe_size, &count, nullptr) != FALSE, "ReadFile");
            text.append(buffer.data(), count);
            available -= count;
        }
        if (ended)
            return text;
    }
}

// Whether `handle`'s pipe is in non-waiting mode.
bool in_nowait_mode(HANDLE handle)
{
    DWORD state = 0;
    check(GetNamedPipeHandleState(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) != FALSE,
          "GetNamedPipeHandleState");
    return (state & PIPE_NOWAIT) != 0;
}

struct test_case {
    const char* name;
    bool late_question; // standard input in non-waiting mode, the question late
    bool full_output;   // standard output in non-waiting mode, full for a while
};

// Starts `program` with `in` and `out` as its standard input and output,
// and standard error as the starter's.
HANDLE start(const char* program, HANDLE in, HANDLE out)
{
    HANDLE err = nullptr;
    check(DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                          &err, 0, TRUE, DUPLICATE_SAME_ACCESS) != FALSE,
          "DuplicateHandle");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::string command_line = program; // CreateProcess may write into it
    check(CreateProcessA(program, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &process) != FALSE,
          "CreateProcess");
    for (const HANDLE handle : {process.hThread, err})
        check(CloseHandle(handle) != FALSE, "CloseHandle");
    return process.hProcess;
}

// The exit status of `process`, which has ended; closes its handle.
DWORD exit_status(HANDLE process)
{
    DWORD status = 0;
    check(GetExitCodeProcess(process, &status) != FALSE, "GetExitCodeProcess");
    check(CloseHandle(process) != FALSE, "CloseHandle");
    return status;
}

// Runs `program` as `how` says; true when it gave the whole answer, after
// the filler if any, and status 0 without ending while it had to wait.
bool holds(const char* program, const test_case& how)
{
    const pipe_ends in = make_pipe(true, how.late_question);
    const pipe_ends out = make_pipe(false, how.full_output);
    const std::size_t filled = how.full_output ? fill(out.theirs) : 0;
    if (!how.late_question) {
        write_all(in.ours, question);
        check(CloseHandle(in.ours) != FALSE, "CloseHandle");
    }
    const HANDLE process = start(program, in.theirs, out.theirs);

    const bool ended_early = WaitForSingleObject(process, while_ms) == WAIT_OBJECT_0;
    if (how.late_question) {
        if (!ended_early) {
            write_all(in.ours, question.substr(0, 3));
            Sleep(piece_ms);
            write_all(in.ours, question.substr(3));
        }
        check(CloseHandle(in.ours) != FALSE, "CloseHandle");
    }
    const std::string written = read_until_ended(out.ours, process);
    const bool modes_kept = in_nowait_mode(in.theirs) == how.late_question &&
                            in_nowait_mode(out.theirs) == how.full_output;
    for (const HANDLE handle : {out.ours, in.theirs, out.theirs})
        check(CloseHandle(handle) != FALSE, "CloseHandle");
    const DWORD status = exit_status(process);

    const std::string expected = std::string(filled, filler_byte) + std::string(answer);
    if (!modes_kept)
        (void)std::fprintf(stderr, "streams_starter: %s, %s: left a pipe in another mode\n",
                           program, how.name);
    if (!ended_early && written == expected && status == 0)
        return modes_kept;
    // The filler is counted, not shown.
    std::size_t kept = 0;
    while (kept < filled && kept < written.size() && written[kept] == filler_byte)
        ++kept;
    (void)std::fprintf(stderr, "streams_starter: %s, %s: %s; wrote ", program, how.name,
                       ended_early ? "ended without waiting" : "waited");
    if (filled > 0)
        (void)std::fprintf(stderr, "%zu of the %zu filler bytes, then ", kept, filled);
    (void)std::fprintf(stderr, "\"%s\", status %lu; expected \"%.*s\", status 0\n",
                       written.c_str() + kept, status, static_cast<int>(answer.size()),
                       answer.data());
    return false;
}

// Runs `program` with `in` as its standard input, which it inherits; true
// when it answered `expected` with status 0.
bool answers(const char* program, HANDLE in, std::string_view expected, const char* name)
{
    const pipe_ends out = make_pipe(false, false);
    const HANDLE process = start(program, in, out.theirs);
    const std::string written = read_until_ended(out.ours, process);
    for (const HANDLE handle : {out.ours, out.theirs})
        check(CloseHandle(handle) != FALSE, "CloseHandle");
    const DWORD status = exit_status(process);
    if (written == expected && status == 0)
        return true;
    (void)std::fprintf(
        stderr, "streams_starter: %s, %s: wrote \"%s\", status %lu; expected \"%.*s\", status 0\n",
        program, name, written.c_str(), status, static_cast<int>(expected.size()), expected.data());
    return false;
}

// A pipe in message mode holding a message with the question and more, and
// a second message: the program answers, and leaves the rest of the first
// message and all of the second.
bool message_pipe_holds(const char* program)
{
    const std::string name = R"(\\.\pipe\streams_starter-)" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                           pipe_size, pipe_size, 0, nullptr);
    check(server != INVALID_HANDLE_VALUE, "CreateNamedPipe");
    const HANDLE client =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    check(client != INVALID_HANDLE_VALUE, "CreateFile");
    check(SetHandleInformation(server, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != FALSE,
          "SetHandleInformation");
    write_all(client, "2000 29\nREST");
    write_all(client, "NEXT");
    const bool answered = answers(program, server, answer, "a pipe in message mode");
    std::string left;
    DWORD available = 0;
    check(PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr) != FALSE,
          "PeekNamedPipe");
    while (available > 0) {
        std::array<char, pipe_size> buffer{};
        DWORD count = 0;
        check(ReadFile(server, buffer.data(), pipe_size, &count, nullptr) != FALSE, "ReadFile");
        left.append(buffer.data(), count);
        check(PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr) != FALSE,
              "PeekNamedPipe");
    }
    for (const HANDLE handle : {client, server})
        check(CloseHandle(handle) != FALSE, "CloseHandle");
    if (left == "RESTNEXT")
        return answered;
    (void)std::fprintf(
        stderr, "streams_starter: %s, a pipe in message mode: left \"%s\"; expected \"RESTNEXT\"\n",
        program, left.c_str());
    return false;
}

// A file holding `text`: the program answers `expected`, and leaves the
// file's position at `position`.
bool file_holds(const char* program, std::string_view text, std::string_view expected,
                LONGLONG position)
{
    std::array<char, MAX_PATH> folder{};
    std::array<char, MAX_PATH> path{};
    check(GetTempPathA(folder.size(), folder.data()) != 0, "GetTempPath");
    check(GetTempFileNameA(folder.data(), "fs", 0, path.data()) != 0, "GetTempFileName");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE file = CreateFileA(path.data(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable,
                                    CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    check(file != INVALID_HANDLE_VALUE, "CreateFile");
    write_all(file, text);
    check(SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) != FALSE,
          "SetFilePointerEx");
    const bool answered = answers(program, file, expected, "a file");
    LARGE_INTEGER left{};
    check(SetFilePointerEx(file, LARGE_INTEGER{}, &left, FILE_CURRENT) != FALSE,
          "SetFilePointerEx");
    check(CloseHandle(file) != FALSE, "CloseHandle");
    if (left.QuadPart == position)
        return answered;
    (void)std::fprintf(
        stderr, "streams_starter: %s, a file holding \"%.*s\": left at %lld; expected %lld\n",
        program, static_cast<int>(text.size()), text.data(), left.QuadPart, position);
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: streams_starter PROGRAM\n");
        return 2;
    }
    const test_case cases[] = {
        {"a question written late", true, false},
        {"an output full for a while", false, true},
    };
    bool all_hold = true;
    for (const test_case& how : cases)
        all_hold = holds(argv[1], how) && all_hold;
    all_hold = message_pipe_holds(argv[1]) && all_hold;
    all_hold = file_holds(argv[1], "2000 29;next", answer, 7) && all_hold;
    all_hold = file_holds(argv[1], "2000,29;next", "-1", 4) && all_hold;
    return all_hold ? 0 : 1;
}
