// Standard streams on POSIX systems, with POSIX's interfaces alone. A pipe
// or a stream socket is peeked at before it is consumed where the system
// allows (platform/peek.hpp), so that exactly the question's bytes are
// consumed; elsewhere input is read a byte, a block or a record at a time, as
// its kind allows. Calls are retried when a signal interrupts them or when
// a stream left non-blocking is not ready.
#include "platform/peek.hpp"
#include "platform/standard_streams.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Waits until `fd` is ready for `events`, for at most `timeout` ms (-1:
// however long it takes); false if it is not, or cannot be waited on.
bool wait_until_ready(int fd, short events, int timeout = -1)
{
    pollfd watched{fd, events, 0};
    int ready = 0;
    do
        ready = poll(&watched, 1, timeout);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// The error of a call on a stream left non-blocking that was not ready.
bool not_ready(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// True when the call that failed with `errno` may be tried again: it was
// interrupted, or `fd` was not ready (when it was left non-blocking by
// whoever shares it) and now is.
bool worth_retrying(int fd, short events)
{
    return errno == EINTR || (not_ready(errno) && wait_until_ready(fd, events));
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

// How standard input gives its bytes, found out at the first read.
enum class input_kind {
    unknown,
    pipe,       // peeked at (platform/peek.hpp)
    socket,     // a stream socket, peeked at
    unbuffered, // a byte at a time, where peeking is refused or impossible, so
                // that nothing past the byte that ends the day is consumed
    terminal,   // unbuffered; the line where the question ends is consumed
                // whole, so that its rest does not reach the shell
    file,       // read in blocks, what was read past the day given back at the end
    records,    // a datagram or sequenced-packet socket: a whole record a read,
                // as a smaller read would discard the rest of it
};

// A socket option of `fd`'s, or -1 where it cannot be read.
int socket_option(int fd, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    int result = 0;
    do
        result = getsockopt(fd, SOL_SOCKET, name, &value, &size);
    while (result != 0 && errno == EINTR);
    return result == 0 ? value : -1;
}

input_kind kind_of(int fd)
{
    struct stat status {};
    int result = 0;
    do
        result = fstat(fd, &status);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return input_kind::unbuffered; // the read fails too, and says so
    if (S_ISREG(status.st_mode))
        return input_kind::file;
    if (S_ISFIFO(status.st_mode))
        return input_kind::pipe;
    if (S_ISSOCK(status.st_mode)) {
        const int type = socket_option(fd, SO_TYPE);
        if (type != SOCK_STREAM && type != -1)
            return input_kind::records;
        // A peek offset that the caller set (the option's value, where
        // unset, is -1) would move with every peek: the socket is read
        // instead, and its offset left to the caller.
        const int offset = peek_offset_option();
        const bool offset_set = offset >= 0 && socket_option(fd, offset) >= 0;
        return type == SOCK_STREAM && !offset_set ? input_kind::socket : input_kind::unbuffered;
    }
    termios modes{};
    return S_ISCHR(status.st_mode) && tcgetattr(fd, &modes) == 0 ? input_kind::terminal
                                                                 : input_kind::unbuffered;
}

// What buffered_input shows. It holds any UDP datagram whole; a longer
// record is a read error, as its end is lost.
struct input_buffer {
    input_kind kind = input_kind::unknown;
    std::array<unsigned char, 65536> bytes{};
    bool ended = false; // the last refill gave no byte: end of file or an error
};
input_buffer input;

std::size_t parsed()
{
    return static_cast<std::size_t>(buffered_input.next - input.bytes.data());
}

std::size_t buffered()
{
    return static_cast<std::size_t>(buffered_input.end - input.bytes.data());
}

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
    default:
        return read(STDIN_FILENO, input.bytes.data(), 1);
    }
}

// Copies into the buffer what waits in the input, without consuming it: the
// count, 0 at the end, or -1 with errno set (EAGAIN when nothing waits).
ssize_t peek()
{
    return input.kind == input_kind::socket ? peek_socket(input.bytes.data(), input.bytes.size())
                                            : peek_pipe(input.bytes.data(), input.bytes.size());
}

bool peeks()
{
    return input.kind == input_kind::pipe || input.kind == input_kind::socket;
}

// Consumes `count` bytes of the input, those it was seen to hold. A packet
// read in part is discarded by the system, as for any reader. False, with
// errno set, where a read failed: the bytes are still there.
bool consume(std::size_t count)
{
    while (count > 0) {
        const ssize_t n = read(STDIN_FILENO, input.bytes.data(), count);
        if (n > 0)
            count -= static_cast<std::size_t>(n);
        else if (n == 0 || not_ready(errno))
            return true; // another reader consumed them
        else if (errno != EINTR)
            return false;
    }
    return true;
}

// The errors that say only that peeking is not to be had: the call is
// missing or filtered, the input is not of a kind it peeks at, or no
// descriptor is free for the copy. Any other is the input's own error.
bool peeking_unavailable(int error)
{
    return error == ENOSYS || error == EPERM || error == EINVAL || error == EOPNOTSUPP ||
           error == EMFILE || error == ENFILE;
}

// Peeks where the input allows it, else reads as its kind allows: the
// count, 0 at the end, or -1 with errno set. `ready`: a wait has just
// said that the input is ready.
ssize_t fetch(bool ready)
{
    if (!peeks())
        return read_some();
    // What was parsed is the question's: it is consumed before any wait, so
    // that a reader after this one never finds it. Where it cannot be, it
    // would be seen again: a read error.
    if (!consume(buffered()))
        return -1;
    buffered_input = {input.bytes.data(), input.bytes.data()};
    const ssize_t count = peek();
    if (count >= 0 || !(peeking_unavailable(errno) || (ready && not_ready(errno))))
        return count;
    // Peeking is not to be had, or shows nothing of input said to be ready
    // (an out-of-band byte at a socket's head, which a read consumes):
    // unbuffered reads from now on give the same answer.
    input.kind = input_kind::unbuffered;
    return read_some();
}

// Whether `c`, read from the terminal, ended its line: in canonical mode
// a line end or the terminal's own (VEOL); in raw mode, a line end or the
// carriage return that Enter sends there.
bool ends_line(const termios& modes, unsigned char c)
{
    if ((modes.c_lflag & ICANON) == 0)
        return c == '\n' || c == '\r';
    return c == '\n' || (modes.c_cc[VEOL] != _POSIX_VDISABLE && c == modes.c_cc[VEOL]);
}

// Whether what is typed on the terminal can be read without waiting.
bool typed_ahead()
{
    return wait_until_ready(STDIN_FILENO, POLLIN, 0);
}

// Consumes the rest of the terminal's line, where the question's last byte
// did not end it, and no more: lines typed ahead are the next reader's.
// Only what is typed is consumed, so that a line cut short never makes this
// wait.
void consume_rest_of_line(unsigned char last)
{
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) != 0 || ends_line(modes, last))
        return;
    ssize_t n = 0;
    if ((modes.c_lflag & ICANON) != 0) {
        // One read returns at most a line, whatever ended it (^D too).
        if (typed_ahead()) {
            do
                n = read(STDIN_FILENO, input.bytes.data(), input.bytes.size());
            while (n < 0 && errno == EINTR);
        }
        return;
    }
    unsigned char next = 0;
    while (typed_ahead()) {
        n = read(STDIN_FILENO, &next, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || ends_line(modes, next))
            return;
    }
}

} // namespace

input_window buffered_input;

int refill_input()
{
    if (input.kind == input_kind::unknown) {
        input.kind = kind_of(STDIN_FILENO);
        buffered_input = {input.bytes.data(), input.bytes.data()};
    }
    for (bool ready = false;;) {
        const ssize_t count = fetch(ready);
        if (count > 0) {
            buffered_input = {input.bytes.data(), input.bytes.data() + count};
            input.ended = false;
            return *buffered_input.next++;
        }
        ready = false;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && not_ready(errno)) {
            ready = wait_until_ready(STDIN_FILENO, POLLIN);
            // Where the wait is refused, a read waits in its place, on
            // input that blocks.
            if (ready || peeks()) {
                if (!ready)
                    input.kind = input_kind::unbuffered;
                continue;
            }
        }
        input.ended = true;
        return count == 0 ? end_of_input : input_failed;
    }
}

void leave_rest_of_input()
{
    const std::size_t last_byte = input.ended ? 0 : 1;
    switch (input.kind) {
    case input_kind::pipe:
    case input_kind::socket:
        (void)consume(parsed() - last_byte); // what failed to go stays for the next reader
        break;
    case input_kind::file: {
        const auto back = static_cast<off_t>(buffered() - parsed() + last_byte);
        if (back > 0)
            (void)lseek(STDIN_FILENO, -back, SEEK_CUR);
        break;
    }
    case input_kind::terminal:
        if (!input.ended)
            consume_rest_of_line(buffered_input.next[-1]);
        break;
    default:
        break;
    }
}

const char* write_output(std::string_view bytes)
{
    const int error = write_all(STDOUT_FILENO, bytes);
    return error == 0 ? nullptr : std::strerror(error);
}

void write_standard_error(std::string_view bytes)
{
    (void)write_all(STDERR_FILENO, bytes);
}
