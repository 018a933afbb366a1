// Starts a program with the standard input and output that only a Windows
// parent makes, and checks what the program does with them:
// - a pipe in non-waiting mode (PIPE_NOWAIT), as a parent that shares its
//   pipes may leave them: a question that is written late, and an output
//   that is full for a while, still give the whole answer and status 0, and
//   each pipe is left in the mode it was found in, for whoever shares it;
// - a pipe, its writer there or gone: exactly the question is taken, up to
//   the day's last digit, or to the byte where reading stopped;
// - a pipe in message mode: the question is taken from a message, and the
//   rest of that message and the next stay in the pipe;
// - a pipe that fails once the program has taken "2000 2": a read error
//   before the byte after the day, answered -1, since the day might have
//   gone on;
// - a file: its position is left right after the day's last digit, or at
//   the byte where a question that cannot be read stopped;
// - with --console, the starter's own console (a terminal, under wine): a
//   question typed and ended with Enter is taken with its CR LF, so that the
//   next reader gets the next line.
//
//   streams_starter [--console] PROGRAM
//
// Exits with status 0 when every case holds, 1 when one does not, 2 when
// the pipes, the files or the process could not be set up.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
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

// Whether `pipe` holds bytes now; a pipe whose writer has gone holds none
// once it is empty.
bool holds_bytes(HANDLE pipe)
{
    DWORD available = 0;
    const bool peeked = PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) != FALSE;
    check(peeked || GetLastError() == ERROR_BROKEN_PIPE, "PeekNamedPipe");
    return available > 0;
}

// Everything waiting in `pipe` now.
std::string read_waiting(HANDLE pipe)
{
    std::string left;
    while (holds_bytes(pipe)) {
        std::array<char, pipe_size> buffer{};
        DWORD count = 0;
        const bool read = ReadFile(pipe, buffer.data(), pipe_size, &count, nullptr) != FALSE;
        check(read || GetLastError() == ERROR_MORE_DATA, "ReadFile");
        left.append(buffer.data(), count);
    }
    return left;
}

struct pipe_case {
    const char* name;
    DWORD type;              // PIPE_TYPE_BYTE or PIPE_TYPE_MESSAGE, read so too
    const char* messages[2]; // written one a WriteFile, the second if any
    bool writer_stays;       // the writer keeps its end open while the program runs
    std::string_view expected;
    std::string_view left;
};

struct named_pipe {
    HANDLE server; // read by the program, which inherits it
    HANDLE client; // written by the starter
};

// A named pipe of `type` (PIPE_TYPE_BYTE or PIPE_TYPE_MESSAGE, read so
// too), connected.
named_pipe make_named_pipe(DWORD type)
{
    const std::string name = R"(\\.\pipe\streams_starter-)" + std::to_string(GetCurrentProcessId());
    const DWORD read_mode = type == PIPE_TYPE_MESSAGE ? PIPE_READMODE_MESSAGE : 0;
    const HANDLE server =
        CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, type | read_mode | PIPE_WAIT, 1,
                         pipe_size, pipe_size, 0, nullptr);
    check(server != INVALID_HANDLE_VALUE, "CreateNamedPipe");
    const HANDLE client =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    check(client != INVALID_HANDLE_VALUE, "CreateFile");
    check(SetHandleInformation(server, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != FALSE,
          "SetHandleInformation");
    return {server, client};
}

// A pipe holding the question and what follows: the program answers, and
// leaves what follows the question.
bool pipe_leaves(const char* program, const pipe_case& how)
{
    const auto [server, client] = make_named_pipe(how.type);
    for (const char* message : how.messages)
        if (message != nullptr)
            write_all(client, message);
    if (!how.writer_stays)
        check(CloseHandle(client) != FALSE, "CloseHandle");
    const bool answered = answers(program, server, how.expected, how.name);
    const std::string left = read_waiting(server);
    if (how.writer_stays)
        check(CloseHandle(client) != FALSE, "CloseHandle");
    check(CloseHandle(server) != FALSE, "CloseHandle");
    if (left == how.left)
        return answered;
    (void)std::fprintf(stderr, "streams_starter: %s, %s: left \"%s\"; expected \"%.*s\"\n", program,
                       how.name, left.c_str(), static_cast<int>(how.left.size()), how.left.data());
    return false;
}

// A pipe that holds "2000 2" and is disconnected, so that every read of it
// fails, once the program has taken those bytes: the question is cut short
// by a read error, not ended, and is answered -1.
bool read_error_answered(const char* program)
{
    const auto [server, client] = make_named_pipe(PIPE_TYPE_BYTE);
    write_all(client, "2000 2");
    const pipe_ends out = make_pipe(false, false);
    const HANDLE process = start(program, server, out.theirs);
    // Judged by what the program did, not by a time: the bytes are gone
    // from the pipe once it has taken them.
    while (holds_bytes(server) && WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
    }
    check(DisconnectNamedPipe(server) != FALSE, "DisconnectNamedPipe");
    const std::string written = read_until_ended(out.ours, process);
    for (const HANDLE handle : {out.ours, out.theirs, client, server})
        check(CloseHandle(handle) != FALSE, "CloseHandle");
    const DWORD status = exit_status(process);
    if (written == "-1" && status == 0)
        return true;
    (void)std::fprintf(stderr,
                       "streams_starter: %s, a read error after \"2000 2\": wrote \"%s\", "
                       "status %lu; expected \"-1\", status 0\n",
                       program, written.c_str(), status);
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
    const std::string_view tail = text.substr(text.size() - std::min<std::size_t>(text.size(), 12));
    (void)std::fprintf(
        stderr, "streams_starter: %s, a file ending \"%.*s\": left at %lld; expected %lld\n",
        program, static_cast<int>(tail.size()), tail.data(), left.QuadPart, position);
    return false;
}

// Types `keys` on `console`, as key presses; a carriage return is Enter.
void type(HANDLE console, std::string_view keys)
{
    std::vector<INPUT_RECORD> presses;
    for (const char key : keys)
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD press{};
            press.EventType = KEY_EVENT;
            press.Event.KeyEvent.bKeyDown = down;
            press.Event.KeyEvent.wRepeatCount = 1;
            press.Event.KeyEvent.wVirtualKeyCode = key == '\r' ? VK_RETURN : 0;
            press.Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(key);
            presses.push_back(press);
        }
    DWORD written = 0;
    check(WriteConsoleInputW(console, presses.data(), static_cast<DWORD>(presses.size()),
                             &written) != FALSE &&
              written == presses.size(),
          "WriteConsoleInput");
}

// Two lines typed on the console: the program answers the first, and the
// next reader gets the second.
bool console_line_taken(const char* program)
{
    const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    check(GetConsoleMode(console, &mode) != FALSE, "GetConsoleMode");
    check(SetHandleInformation(console, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != FALSE,
          "SetHandleInformation");
    type(console, "2000 29\rNEXT\r");
    const bool answered = answers(program, console, answer, "a console");
    std::array<char, 64> line{};
    DWORD count = 0;
    check(ReadFile(console, line.data(), line.size(), &count, nullptr) != FALSE, "ReadFile");
    const std::string_view next(line.data(), count);
    if (next == "NEXT\r\n")
        return answered;
    (void)std::fprintf(stderr,
                       "streams_starter: %s, a console: the next reader got \"%.*s\"; "
                       "expected \"NEXT\\r\\n\"\n",
                       program, static_cast<int>(next.size()), next.data());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--console")
        return console_line_taken(argv[2]) ? 0 : 1;
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: streams_starter [--console] PROGRAM\n");
        return 2;
    }
    const test_case cases[] = {
        {"a question written late", true, false},
        {"an output full for a while", false, true},
    };
    bool all_hold = true;
    for (const test_case& how : cases)
        all_hold = holds(argv[1], how) && all_hold;
    const pipe_case pipes[] = {
        {"a pipe", PIPE_TYPE_BYTE, {"2000 29;next"}, false, answer, ";next"},
        {"a pipe, its writer there", PIPE_TYPE_BYTE, {"2000 29;next"}, true, answer, ";next"},
        {"a pipe, a question that is not one",
         PIPE_TYPE_BYTE,
         {"2000,29;next"},
         false,
         "-1",
         ",29;next"},
        {"a pipe, CR LF", PIPE_TYPE_BYTE, {"2000\r\n29\r\nnext"}, false, answer, "\r\nnext"},
        {"a pipe in message mode",
         PIPE_TYPE_MESSAGE,
         {"2000 29\nREST", "NEXT"},
         true,
         answer,
         "\nRESTNEXT"},
        {"a question in two messages",
         PIPE_TYPE_MESSAGE,
         {"2000 2", "9\nREST"},
         true,
         answer,
         "\nREST"},
    };
    for (const pipe_case& how : pipes)
        all_hold = pipe_leaves(argv[1], how) && all_hold;
    all_hold = read_error_answered(argv[1]) && all_hold;
    all_hold = file_holds(argv[1], "2000 29;next", answer, 7) && all_hold;
    all_hold = file_holds(argv[1], "2000,29;next", "-1", 4) && all_hold;
    all_hold = file_holds(argv[1], "2000 29", answer, 7) && all_hold;
    const std::string past_first_block = std::string(70000, ' ') + "2000 29;next";
    all_hold = file_holds(argv[1], past_first_block, answer, 70007) && all_hold;
    return all_hold ? 0 : 1;
}
