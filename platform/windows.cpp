// Standard streams on Windows, through the system's own file calls: bytes
// pass as they are, with no CR LF translation and no Ctrl-Z as an end of
// input, as the C library's text mode would make of them.
#include "platform/standard_streams.hpp"

#include <cstdio>
#include <windows.h>

namespace {

// The system's message for `error`, without the line end and full stop
// that Windows puts after it.
const char* message_for(DWORD error)
{
    static char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        --length;
    if (length == 0)
        (void)std::snprintf(text, sizeof text, "error %lu", error);
    else
        text[length] = '\0';
    return text;
}

// Writes all of `bytes` to `handle`; false if that fails.
bool write_all(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

int read_input_byte()
{
    unsigned char next = 0; // not `byte`, which <windows.h> declares
    DWORD count = 0;
    const bool read = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &next, 1, &count, nullptr);
    return read && count == 1 ? next : -1;
}

const char* write_output(std::string_view bytes)
{
    return write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes) ? nullptr
                                                             : message_for(GetLastError());
}

void write_error(std::string_view bytes)
{
    (void)write_all(GetStdHandle(STD_ERROR_HANDLE), bytes);
}
