// Standard streams on POSIX systems: read(2) and write(2), retried when a
// signal interrupts them or when a stream left non-blocking is not ready.
#include "platform/standard_streams.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Waits until `fd` is ready for `events`; false if it cannot be waited on.
bool wait_until_ready(int fd, short events)
{
    pollfd watched{fd, events, 0};
    int ready = 0;
    do
        ready = poll(&watched, 1, -1);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// True when the call that failed with `errno` may be tried again: it was
// interrupted, or `fd` was not ready (when it was left non-blocking by
// whoever shares it) and now is.
bool worth_retrying(int fd, short events)
{
    const bool not_ready = errno == EAGAIN || errno == EWOULDBLOCK;
    return errno == EINTR || (not_ready && wait_until_ready(fd, events));
}

// Writes all of `bytes` to `fd`; 0, or the error that stopped it. A write
// that takes nothing is a full device, as for write(2) on a regular file.
int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0)
            bytes.remove_prefix(static_cast<std::size_t>(written));
        else if (written == 0)
            return ENOSPC;
        else if (!worth_retrying(fd, POLLOUT))
            return errno;
    }
    return 0;
}

} // namespace

int read_input_byte()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1)
            return byte;
        if (count == 0)
            return end_of_input;
        if (!worth_retrying(STDIN_FILENO, POLLIN))
            return input_failed;
    }
}

const char* write_output(std::string_view bytes)
{
    const int error = write_all(STDOUT_FILENO, bytes);
    return error == 0 ? nullptr : std::strerror(error);
}

void write_error(std::string_view bytes)
{
    (void)write_all(STDERR_FILENO, bytes);
}
