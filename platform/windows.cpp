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

// Whether the last read_input_byte yielded a byte, which a file can take
// back.
bool last_was_byte = false;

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
// without the full stop that Windows puts after it, in UTF-8: write_error
// writes it in the code page of wherever standard error goes.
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

} // namespace

int read_input_byte()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    last_was_byte = false;
    for (;;) {
        unsigned char next = 0; // not `byte`, which <windows.h> declares
        DWORD count = 0;
        const bool succeeded = ReadFile(input, &next, 1, &count, nullptr) != FALSE;
        const DWORD error = succeeded ? ERROR_SUCCESS : GetLastError();
        const bool writer_there = succeeded && count == 0 && pipe_writer_there(input);
        switch (windows::after_read(succeeded, count, error, writer_there)) {
        case windows::read_step::byte:
            last_was_byte = true;
            return next;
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

void give_back_input()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (last_was_byte && GetFileType(input) == FILE_TYPE_DISK)
        (void)SetFilePointerEx(input, LARGE_INTEGER{.QuadPart = -1}, nullptr, FILE_CURRENT);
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
void write_error(std::string_view bytes)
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
