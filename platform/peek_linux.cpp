// Peeking at input on Linux: a pipe through a pipe of our own that tee(2)
// copies it into, a stream socket with MSG_PEEK.
#include "platform/peek.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The pipe that tee(2) copies standard input into, made at the first peek.
int copy_read = -1;
int copy_write = -1;

// Reads `count` bytes of the copy into `buffer`; the copy gives back a
// packet-mode pipe's packets one at a time.
ssize_t read_copy(unsigned char* buffer, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(copy_read, buffer + got, count - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            return -1; // cannot be: tee(2) put them there
    }
    return static_cast<ssize_t>(got);
}

} // namespace

ssize_t peek_pipe(unsigned char* buffer, std::size_t size)
{
    if (copy_read < 0) {
        std::array<int, 2> ends{};
        if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
        copy_read = ends[0];
        copy_write = ends[1];
    }
    const ssize_t count = tee(STDIN_FILENO, copy_write, size, SPLICE_F_NONBLOCK);
    return count > 0 ? read_copy(buffer, static_cast<std::size_t>(count)) : count;
}

ssize_t peek_socket(unsigned char* buffer, std::size_t size)
{
    return recv(STDIN_FILENO, buffer, size, MSG_PEEK | MSG_DONTWAIT);
}

int peek_offset_option()
{
    return SO_PEEK_OFF;
}
