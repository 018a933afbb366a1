// What the Windows streams make of each result of the system's calls,
// tested here on every platform, since an emulator shows only some of them.
#include "platform/windows_results.hpp"

#include <gtest/gtest.h>

#include <string>

using windows::read_step;
using windows::write_step;

TEST(WindowsResults, ReadTakesAByteOfAMessageAndEndsOnlyWhereNoWriterIsLeft)
{
    constexpr std::uint32_t access_denied = 5;
    constexpr std::uint32_t device_error = 1117; // ERROR_IO_DEVICE
    struct {
        bool succeeded;
        std::uint32_t count;
        std::uint32_t error;
        bool pipe_writer_there;
        read_step step;
    } const cases[] = {
        {true, 1, 0, true, read_step::byte},
        {true, 1, 0, false, read_step::byte},
        {false, 1, windows::error_more_data, true, read_step::byte}, // a message goes on
        {true, 0, 0, true, read_step::again},                        // a writer's empty write
        {true, 0, 0, false, read_step::end},                         // a file's or a console's end
        {false, 0, windows::error_no_data, true, read_step::later},  // PIPE_NOWAIT, empty
        {false, 0, windows::error_broken_pipe, false, read_step::end},
        {false, 0, windows::error_handle_eof, false, read_step::end},
        {false, 0, access_denied, false, read_step::failed},
        {false, 0, device_error, true, read_step::failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows::after_read(c.succeeded, c.count, c.error, c.pipe_writer_there), c.step)
            << c.succeeded << ' ' << c.count << ' ' << c.error << ' ' << c.pipe_writer_there;
}

TEST(WindowsResults, WriteRetriesAWriteOfZeroBytes)
{
    EXPECT_EQ(windows::after_write(true, 2), write_step::progress);
    EXPECT_EQ(windows::after_write(true, 0), write_step::later);
    EXPECT_EQ(windows::after_write(false, 0), write_step::failed);
}

TEST(WindowsResults, MessagesBecomeOneLine)
{
    struct {
        std::string message;
        std::string line;
    } const cases[] = {
        {"There is not enough space on the disk.\r\n", "There is not enough space on the disk"},
        {"The pipe is being closed. ", "The pipe is being closed"},
        {"First line.\r\nSecond\tline.\r\n", "First line. Second line"},
        {"  A  lead and   runs. ", "A lead and runs"},
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.message;
        text.resize(windows::as_one_line(text.data(), text.size()));
        EXPECT_EQ(text, c.line) << c.message;
        // The same in UTF-16, as FormatMessageW gives it.
        std::u16string wide(c.message.begin(), c.message.end());
        wide.resize(windows::as_one_line(wide.data(), wide.size()));
        EXPECT_EQ(wide, std::u16string(c.line.begin(), c.line.end())) << c.message;
    }
}
