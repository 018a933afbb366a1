// Standard streams on POSIX systems: read(2), recvmsg(2) for records, and
// write(2), retried when a signal interrupts them or when a stream left
// non-blocking is not ready.
#include "platform/standard_streams.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// How standard input gives its bytes, found out at the first read. A
// packet-mode pipe cannot be told from another pipe at its reading end (the
// mode is its writer's), so it is read as a pipe.
enum class input_kind {
    unknown,
    bytes,   // a pipe, a terminal, a stream socket: a byte a read, so that
             // nothing past the byte that ends the day is taken
    file,    // a regular file: read in blocks, what was read past that byte
             // given back at the end
    records, // a datagram or sequenced-packet socket: a whole record a read,
             // as a smaller read would discard the rest of it
};

input_kind kind_of(int fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return input_kind::bytes; // the read fails too, and says so
    if (S_ISREG(status.st_mode))
        return input_kind::file;
    int type = SOCK_STREAM;
    socklen_t size = sizeof type;
    if (S_ISSOCK(status.st_mode) && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
        type != SOCK_STREAM)
        return input_kind::records;
    return input_kind::bytes;
}

// What was read and not yet yielded. It holds any UDP datagram whole; a
// longer record is a read error, as its end is lost.
struct input_buffer {
    input_kind kind = input_kind::unknown;
    std::array<unsigned char, 65536> bytes{};
    std::size_t filled = 0;
    std::size_t yielded = 0;
    bool last_was_byte = false; // the last read_input_byte yielded a byte
};
input_buffer input;

// One read into the buffer, as `input.kind` has it: the count, 0 at the
// end, or -1 with errno set.
ssize_t read_some()
{
    switch (input.kind) {
    case input_kind::records: {
        iovec whole{input.bytes.data(), input.bytes.size()};
        msghdr record{};
        record.msg_iov = &whole;
        record.msg_iovlen = 1;
        const ssize_t count = recvmsg(STDIN_FILENO, &record, 0);
        if (count >= 0 && (record.msg_flags & MSG_TRUNC) != 0) {
            errno = EMSGSIZE;
            return -1;
        }
        return count;
    }
    case input_kind::file:
        return read(STDIN_FILENO, input.bytes.data(), input.bytes.size());
    case input_kind::unknown:
    case input_kind::bytes:
        break;
    }
    return read(STDIN_FILENO, input.bytes.data(), 1);
}

} // namespace

int read_input_byte()
{
    if (input.kind == input_kind::unknown)
        input.kind = kind_of(STDIN_FILENO);
    input.last_was_byte = false;
    while (input.yielded == input.filled) {
        const ssize_t count = read_some();
        if (count == 0)
            return end_of_input;
        if (count > 0) {
            input.filled = static_cast<std::size_t>(count);
            input.yielded = 0;
        } else if (!worth_retrying(STDIN_FILENO, POLLIN))
            return input_failed;
    }
    input.last_was_byte = true;
    return input.bytes[input.yielded++];
}

void give_back_input()
{
    if (input.kind != input_kind::file)
        return;
    const auto read_ahead = static_cast<off_t>(input.filled - input.yielded);
    const off_t back = read_ahead + (input.last_was_byte ? 1 : 0);
    if (back > 0)
        (void)lseek(STDIN_FILENO, -back, SEEK_CUR);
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
