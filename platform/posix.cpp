// Standard streams on POSIX systems. Input is looked at before it is taken
// where the system allows (tee(2) for a pipe, MSG_PEEK for a stream
// socket), so that exactly the question's bytes are taken; elsewhere it is
// read a byte, a block or a record at a time, as its kind allows. Calls are
// retried when a signal interrupts them or when a stream left non-blocking
// is not ready.
#include "platform/standard_streams.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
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

// How standard input gives its bytes, found out at the first read.
enum class input_kind {
    unknown,
    pipe,     // looked at through a pipe of our own that tee(2) copies it into
    socket,   // a stream socket, looked at with MSG_PEEK
    bytes,    // a byte a read, where looking is refused or impossible, so that
              // nothing past the byte that ends the day is taken
    terminal, // a byte a read; the line where the question ends is taken
              // whole, so that its rest does not reach the shell
    file,     // read in blocks, what was read past the day given back at the end
    records,  // a datagram or sequenced-packet socket: a whole record a read,
              // as a smaller read would discard the rest of it
};

input_kind kind_of(int fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return input_kind::bytes; // the read fails too, and says so
    if (S_ISREG(status.st_mode))
        return input_kind::file;
    if (S_ISFIFO(status.st_mode))
        return input_kind::pipe;
    if (S_ISSOCK(status.st_mode)) {
        int type = SOCK_STREAM;
        socklen_t size = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0)
            return input_kind::bytes;
        return type == SOCK_STREAM ? input_kind::socket : input_kind::records;
    }
    termios modes{};
    return S_ISCHR(status.st_mode) && tcgetattr(fd, &modes) == 0 ? input_kind::terminal
                                                                 : input_kind::bytes;
}

// What input_in_hand shows. It holds any UDP datagram whole; a longer
// record is a read error, as its end is lost.
struct input_buffer {
    input_kind kind = input_kind::unknown;
    std::array<unsigned char, 65536> bytes{};
    bool ended = false; // the last refill yielded no byte
    int copy_read = -1; // a pipe's copy, made by tee(2)
    int copy_write = -1;
};
input_buffer input;

std::size_t yielded()
{
    return static_cast<std::size_t>(input_in_hand.next - input.bytes.data());
}

std::size_t filled()
{
    return static_cast<std::size_t>(input_in_hand.end - input.bytes.data());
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

// Reads `count` bytes of the pipe's copy into the buffer; the copy gives
// back a packet-mode pipe's packets one a read.
ssize_t read_copy(std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(input.copy_read, input.bytes.data() + got, count - got);
        if (n <= 0)
            return -1; // cannot be: tee(2) put them there
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Copies into the buffer what waits in the input, without taking it: the
// count, 0 at the end, or -1 with errno set (EAGAIN when nothing waits).
ssize_t look()
{
    if (input.kind == input_kind::socket)
        return recv(STDIN_FILENO, input.bytes.data(), input.bytes.size(), MSG_PEEK | MSG_DONTWAIT);
    if (input.copy_read < 0) {
        std::array<int, 2> ends{};
        if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
        input.copy_read = ends[0];
        input.copy_write = ends[1];
    }
    const ssize_t count =
        tee(STDIN_FILENO, input.copy_write, input.bytes.size(), SPLICE_F_NONBLOCK);
    return count > 0 ? read_copy(static_cast<std::size_t>(count)) : count;
}

bool looks_first()
{
    return input.kind == input_kind::pipe || input.kind == input_kind::socket;
}

// Takes `count` bytes from the input, those it was seen to hold. A packet
// read in part is discarded by the system, as for any reader.
void take(std::size_t count)
{
    while (count > 0) {
        const ssize_t n = read(STDIN_FILENO, input.bytes.data(), count);
        if (n > 0)
            count -= static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            return; // another reader took them
    }
}

// Looks where the input allows it, else reads as its kind allows: the
// count, 0 at the end, or -1 with errno set.
ssize_t fetch()
{
    if (!looks_first())
        return read_some();
    // What was yielded is the question's: it is taken before any wait, so
    // that a reader after this one never finds it.
    take(filled());
    input_in_hand = {input.bytes.data(), input.bytes.data()};
    const ssize_t count = look();
    const bool refused = count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    if (!refused)
        return count;
    // No descriptor for the copy, or looking refused (a filter, an old
    // system): a byte a read gives the same answer.
    input.kind = input_kind::bytes;
    return read_some();
}

// Takes the rest of the terminal's line, which waits whole in canonical
// mode, up to its line end.
void take_rest_of_line()
{
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0)
        return;
    unsigned char next = 0;
    while (waiting-- > 0 && read(STDIN_FILENO, &next, 1) == 1 && next != '\n') {
    }
}

} // namespace

input_window input_in_hand;

int refill_input()
{
    if (input.kind == input_kind::unknown) {
        input.kind = kind_of(STDIN_FILENO);
        input_in_hand = {input.bytes.data(), input.bytes.data()};
    }
    for (;;) {
        const ssize_t count = fetch();
        if (count > 0) {
            input_in_hand = {input.bytes.data(), input.bytes.data() + count};
            input.ended = false;
            return *input_in_hand.next++;
        }
        if (count == 0 || !worth_retrying(STDIN_FILENO, POLLIN)) {
            input.ended = true;
            return count == 0 ? end_of_input : input_failed;
        }
    }
}

void leave_rest_of_input()
{
    const std::size_t last_byte = input.ended ? 0 : 1;
    switch (input.kind) {
    case input_kind::pipe:
    case input_kind::socket:
        take(yielded() - last_byte);
        break;
    case input_kind::file: {
        const auto back = static_cast<off_t>(filled() - yielded() + last_byte);
        if (back > 0)
            (void)lseek(STDIN_FILENO, -back, SEEK_CUR);
        break;
    }
    case input_kind::terminal:
        if (!input.ended && input_in_hand.next[-1] != '\n')
            take_rest_of_line();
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
