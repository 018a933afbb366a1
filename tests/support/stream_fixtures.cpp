#include "support/stream_fixtures.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>

namespace harness {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void set_nonblocking(int fd, bool nonblocking)
{
    const int flags = fcntl(fd, F_GETFL);
    check(flags >= 0 &&
              fcntl(fd, F_SETFL, nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0,
          "fcntl");
}

// The socket type of a kind carried by a pair of Unix sockets, or 0.
int socket_type(stream::kind_t kind)
{
    switch (kind) {
    case stream::socket:
        return SOCK_STREAM;
    case stream::datagrams:
        return SOCK_DGRAM;
    case stream::seqpackets:
        return SOCK_SEQPACKET;
    default:
        return 0;
    }
}

bool is_pipe_or_socket(stream::kind_t kind)
{
    return kind == stream::pipe || kind == stream::packets || socket_type(kind) != 0;
}

// A pipe, or a connected pair of Unix sockets, which carry bytes both ways:
// one end is read, the other written.
two_ends make_pipe_or_socket_pair(stream::kind_t kind)
{
    std::array<int, 2> fds{};
    if (const int type = socket_type(kind); type != 0)
        check(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds.data()) == 0, "socketpair");
    else
        check(pipe2(fds.data(), O_CLOEXEC | (kind == stream::packets ? O_DIRECT : 0)) == 0,
              "pipe2");
    return {fds[0], fds[1]};
}

// Reads what `fd`, left non-blocking, has ready until it has no more.
std::string read_ready(int fd)
{
    set_nonblocking(fd, true);
    std::string text;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    return text;
}

// A regular file of the test's, gone from its folder at once: it lasts as
// long as its descriptor.
int make_scratch_file()
{
    std::string path = (std::filesystem::temp_directory_path() / "run.XXXXXX").string();
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    check(fd >= 0, "mkostemp");
    unlink(path.c_str());
    return fd;
}

// Fills the pipe or socket that `fd` writes to until it takes no more;
// returns how many bytes that took.
std::size_t fill(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    set_nonblocking(fd, true);
    const std::array<char, 4096> filler{};
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = write(fd, filler.data(), filler.size());
        if (n < 0) {
            check(errno == EAGAIN, "write");
            check(fcntl(fd, F_SETFL, flags) == 0, "fcntl");
            return filled;
        }
        filled += static_cast<std::size_t>(n);
    }
}

} // namespace harness
