// Standard streams on Windows, through the system's own file calls: bytes
// pass as they are, with no CR LF translation and no Ctrl-Z as an end of
// input, as the C library's text mode would make of them. What each result
// means is decided in windows_results.hpp.
#include "platform/standard_streams.hpp"
#include "platform/windows_results.hpp"

#include <array>
#include <cstdio>
#include <string_view>
#include <windows.h>

namespace {

static_assert(windows::error_handle_eof == ERROR_HANDLE_EOF);
static_assert(windows::error_broken_pipe == ERROR_BROKEN_PIPE);
static_assert(windows::error_no_data == ERROR_NO_DATA);
static_assert(windows::error_more_data == ERROR_MORE_DATA);

// A pipe in non-waiting mode cannot be waited on; it is asked again after
// this pause, the shortest that the system's timer keeps.
constexpr DWORD pause_ms = 1;

// Whether `handle` is a pipe whose writer has not gone: PeekNamedPipe fails
// on a broken pipe, and on anything that is not a pipe.
bool pipe_writer_there(HANDLE handle)
{
    return GetFileType(handle) == FILE_TYPE_PIPE &&
           PeekNamedPipe(handle, nullptr, 0, nullptr, nullptr, nullptr) != FALSE;
}

// The system's message for `error`, in the user's language, on one line,
// without the full stop that Windows puts after it, in UTF-8:
// write_standard_error writes it in the code page of wherever standard
// error goes.
const char* message_for(DWORD error)
{
    constexpr std::size_t units = 256;
    std::array<wchar_t, units> wide{};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                        nullptr, error, 0, wide.data(), wide.size(), nullptr);
    const std::size_t kept = windows::as_one_line(wide.data(), length);
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    static std::array<char, 3 * units + 1> text{};
    const int converted =
        kept == 0
            ? 0
            : WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(kept), text.data(),
                                  static_cast<int>(text.size() - 1), nullptr, nullptr);
    if (converted == 0)
        (void)std::snprintf(text.data(), text.size(), "error %lu", error);
    else
        text[static_cast<std::size_t>(converted)] = '\0';
    return text.data();
}

// Writes all of `bytes` to `handle`; 0, or the error that stopped it.
DWORD write_all(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        const bool succeeded = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()),
                                         &written, nullptr) != FALSE;
        switch (windows::after_write(succeeded, written)) {
        case windows::write_step::progress:
            bytes.remove_prefix(written);
            break;
        case windows::write_step::later:
            Sleep(pause_ms);
            break;
        case windows::write_step::failed:
            return GetLastError();
        }
    }
    return ERROR_SUCCESS;
}

// How standard input gives its bytes, found out at the first read.
enum class input_kind {
    unknown,
    pipe,       // peeked at with PeekNamedPipe, then exactly the question consumed
    unbuffered, // a byte at a time, where peeking is refused (under wine, a pipe
                // of the host's), so that nothing past the byte that ends the
                // day is consumed
    console,    // unbuffered; the line where the question ends is consumed
                // whole, its CR LF with it
    file,       // read in blocks, what was read past the day given back at the end
};

input_kind kind_of(HANDLE handle)
{
    DWORD mode = 0;
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return input_kind::file;
    case FILE_TYPE_PIPE:
        return input_kind::pipe;
    case FILE_TYPE_CHAR:
        return GetConsoleMode(handle, &mode) != FALSE && (mode & ENABLE_LINE_INPUT) != 0
                   ? input_kind::console
                   : input_kind::unbuffered;
    default:
        return input_kind::unbuffered;
    }
}

// What buffered_input shows.
constexpr DWORD buffer_size = 65536;
struct input_buffer {
    HANDLE handle = nullptr;
    input_kind kind = input_kind::unknown;
    std::array<unsigned char, buffer_size> bytes{};
    bool ended = false; // the last refill gave no byte: end of file or an error
};
input_buffer input;

DWORD parsed()
{
    return static_cast<DWORD>(buffered_input.next - input.bytes.data());
}

DWORD buffered()
{
    return static_cast<DWORD>(buffered_input.end - input.bytes.data());
}

// Reads as the byte-a-read kinds do, `after_read` deciding what each
// result means: the count (0 or 1), or end_of_input or input_failed.
int read_one()
{
    for (;;) {
        DWORD count = 0;
        const bool succeeded =
            ReadFile(input.handle, input.bytes.data(), 1, &count, nullptr) != FALSE;
        const DWORD error = succeeded ? ERROR_SUCCESS : GetLastError();
        const bool writer_there = succeeded && count == 0 && pipe_writer_there(input.handle);
        switch (windows::after_read(succeeded, count, error, writer_there)) {
        case windows::read_step::byte:
            return 1;
        case windows::read_step::again:
            break;
        case windows::read_step::later:
            Sleep(pause_ms);
            break;
        case windows::read_step::end:
            return end_of_input;
        case windows::read_step::failed:
            return input_failed;
        }
    }
}

// Consumes `count` bytes of the pipe, those it was seen to hold; a message
// read in part keeps its rest for the next reader.
void consume(DWORD count)
{
    while (count > 0) {
        DWORD got = 0;
        const bool succeeded =
            ReadFile(input.handle, input.bytes.data(), count, &got, nullptr) != FALSE;
        if (got == 0 || (!succeeded && GetLastError() != ERROR_MORE_DATA))
            return; // another reader consumed them
        count -= got;
    }
}

// Peeks at what waits in the pipe, after consuming what was parsed, which
// is the question's: the count, end_of_input or input_failed. Where nothing
// waits, a read of no bytes waits for more without consuming it. Where
// peeking is refused, the pipe is read unbuffered from then on.
int peek()
{
    consume(buffered());
    buffered_input = {input.bytes.data(), input.bytes.data()};
    for (;;) {
        DWORD seen = 0;
        if (PeekNamedPipe(input.handle, input.bytes.data(), buffer_size, &seen, nullptr, nullptr) ==
            FALSE) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE)
                return end_of_input;
            input.kind = input_kind::unbuffered;
            return read_one();
        }
        if (seen > 0)
            return static_cast<int>(seen);
        DWORD none = 0;
        if (ReadFile(input.handle, input.bytes.data(), 0, &none, nullptr) == FALSE) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_DATA)
                Sleep(pause_ms);
            else if (error == ERROR_BROKEN_PIPE)
                return end_of_input;
            else if (error != ERROR_MORE_DATA)
                return input_failed;
        }
    }
}

// The next bytes of the input into the buffer: the count, or end_of_input
// or input_failed.
int fetch()
{
    switch (input.kind) {
    case input_kind::pipe:
        return peek();
    case input_kind::file: {
        DWORD count = 0;
        if (ReadFile(input.handle, input.bytes.data(), buffer_size, &count, nullptr) == FALSE)
            return GetLastError() == ERROR_HANDLE_EOF ? end_of_input : input_failed;
        return count == 0 ? end_of_input : static_cast<int>(count);
    }
    default:
        return read_one();
    }
}

// Consumes the rest of the console's line, which waits whole in line mode, up
// to its line end.
void consume_rest_of_line()
{
    while (read_one() == 1 && input.bytes[0] != '\n') {
    }
}

} // namespace

input_window buffered_input;

int refill_input()
{
    if (input.kind == input_kind::unknown) {
        input.handle = GetStdHandle(STD_INPUT_HANDLE);
        input.kind = kind_of(input.handle);
        buffered_input = {input.bytes.data(), input.bytes.data()};
    }
    const int count = fetch();
    input.ended = count < 0;
    if (input.ended)
        return count; // end_of_input or input_failed
    buffered_input = {input.bytes.data(), input.bytes.data() + count};
    return *buffered_input.next++;
}

void leave_rest_of_input()
{
    const DWORD last_byte = input.ended ? 0 : 1;
    switch (input.kind) {
    case input_kind::pipe:
        consume(parsed() - last_byte);
        break;
    case input_kind::file: {
        const LONGLONG back = LONGLONG{buffered() - parsed()} + last_byte;
        if (back > 0)
            (void)SetFilePointerEx(input.handle, LARGE_INTEGER{.QuadPart = -back}, nullptr,
                                   FILE_CURRENT);
        break;
    }
    case input_kind::console:
        if (!input.ended && buffered_input.next[-1] != '\n')
            consume_rest_of_line();
        break;
    default:
        break;
    }
}

const char* write_output(std::string_view bytes)
{
    const DWORD error = write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
    return error == ERROR_SUCCESS ? nullptr : message_for(error);
}

// Standard error takes the UTF-8 of message_for as the text it is. A
// console is given it as wide characters, which it shows whatever its code
// page. Elsewhere (a file, a pipe) it goes in the code page that a console
// shows, so that `type` or `more` there reads it right, as the system's own
// console programs write theirs: the console's output code page, or, with
// no console, the OEM code page that a new one starts with. Bytes that do
// not convert go as they are.
void write_standard_error(std::string_view bytes)
{
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    // UTF-16 units: one for each byte of the longest line that the programs
    // write (calendar/answer.cpp), and a frame below a page.
    constexpr std::size_t room = 512;
    std::array<wchar_t, room> wide{};
    const int units = bytes.empty() ? 0
                                    : MultiByteToWideChar(CP_UTF8, 0, bytes.data(),
                                                          static_cast<int>(bytes.size()),
                                                          wide.data(), static_cast<int>(room));
    DWORD console_mode = 0;
    if (units > 0 && GetConsoleMode(error, &console_mode) != FALSE) {
        for (std::wstring_view text(wide.data(), static_cast<std::size_t>(units)); !text.empty();) {
            DWORD written = 0;
            if (WriteConsoleW(error, text.data(), static_cast<DWORD>(text.size()), &written,
                              nullptr) == FALSE ||
                written == 0)
                return;
            text.remove_prefix(written);
        }
        return;
    }
    const UINT console_code_page = GetConsoleOutputCP();
    // A code page takes at most three bytes for each UTF-16 unit (UTF-8).
    std::array<char, 3 * room> text{};
    const int converted =
        units == 0 ? 0
                   : WideCharToMultiByte(console_code_page != 0 ? console_code_page : CP_OEMCP, 0,
                                         wide.data(), units, text.data(),
                                         static_cast<int>(text.size()), nullptr, nullptr);
    (void)write_all(error, converted > 0
                               ? std::string_view(text.data(), static_cast<std::size_t>(converted))
                               : bytes);
}
