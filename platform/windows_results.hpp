// What the Windows streams make of each result of ReadFile, WriteFile and
// FormatMessage. Kept apart from the calls themselves so that the
// decisions can be tested on any platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace windows {

// The system's error codes that the decisions look at (winerror.h).
inline constexpr std::uint32_t error_handle_eof = 38;   // the end of a file
inline constexpr std::uint32_t error_broken_pipe = 109; // the writer has gone
inline constexpr std::uint32_t error_no_data = 232;     // a PIPE_NOWAIT pipe is empty
inline constexpr std::uint32_t error_more_data = 234;   // a message goes on past the read

enum class read_step {
    byte,   // one byte arrived
    again,  // nothing arrived and more may: read again
    later,  // nothing arrived yet: read again after a pause
    end,    // the end of input
    failed, // a read error
};

// A read of zero bytes ends a file or a console, but not a pipe whose writer
// is still there: that was the writer's empty write (a pipe's end is
// ERROR_BROKEN_PIPE, or, under wine, zero bytes once the writer has gone).
// A byte read from a pipe in message mode comes with ERROR_MORE_DATA while
// its message goes on: the rest stays in the pipe for the next read.
constexpr read_step after_read(bool succeeded, std::uint32_t count, std::uint32_t error,
                               bool pipe_writer_there)
{
    if (count == 1 && (succeeded || error == error_more_data))
        return read_step::byte;
    if (succeeded)
        return pipe_writer_there ? read_step::again : read_step::end;
    if (error == error_no_data)
        return read_step::later;
    return error == error_broken_pipe || error == error_handle_eof ? read_step::end
                                                                   : read_step::failed;
}

enum class write_step {
    progress, // some bytes were taken
    later,    // none were taken (a full PIPE_NOWAIT pipe): write again after a pause
    failed,
};

constexpr write_step after_write(bool succeeded, std::uint32_t written)
{
    if (!succeeded)
        return write_step::failed;
    return written > 0 ? write_step::progress : write_step::later;
}

// A system message as one line with no end: line breaks and tabs become
// spaces, runs of spaces one, and the trailing full stop and spaces go.
// Rewrites `text` (bytes, or UTF-16 units) in place and returns its new
// length.
template <typename Unit> constexpr std::size_t as_one_line(Unit* text, std::size_t length)
{
    const auto blank = [](Unit unit) {
        return unit == Unit{' '} || unit == Unit{'\t'} || unit == Unit{'\r'} || unit == Unit{'\n'};
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!blank(text[i]))
            text[kept++] = text[i];
        else if (kept > 0 && text[kept - 1] != Unit{' '})
            text[kept++] = Unit{' '};
    }
    while (kept > 0 && (text[kept - 1] == Unit{' '} || text[kept - 1] == Unit{'.'}))
        --kept;
    return kept;
}

} // namespace windows
