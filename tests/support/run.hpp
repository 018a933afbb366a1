// Runs a built program as a process with prepared standard streams and
// collects what it writes, so that tests see exactly what a shell would.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// How one of the child's standard streams is set up.
struct stream {
    enum kind_t {
        pipe,        // a pipe to the test; standard input is closed once written
        pipe_kept,   // standard input only: a pipe left open until the child exits
        socket,      // as a pipe, but a connected Unix stream socket
        late,        // a pipe left non-blocking, as some parents leave one they
                     // share, that is not ready for `late_for`: input arrives late,
                     // output finds it full until the test drains it
        late_socket, // as late, but a socket
        broken_pipe, // output only: a pipe whose reading end is closed
        path,        // the file at `file`, opened for reading or writing
        failing,     // standard input only: the input, then a read error (EIO)
        closed,      // no file descriptor at all
        terminal,    // standard input and output only: a pseudo-terminal, with
                     // no echo, whose line discipline holds the input; both
                     // streams must be it
        datagrams,   // standard input only: a datagram socket, the input sent
                     // as datagrams (see record_break); a Unix one, which a
                     // reader takes as it takes UDP's, with no network needed
        seqpackets,  // standard input only: a Unix sequenced-packet socket,
                     // the input sent as records
    };
    kind_t kind = pipe;
    const char* file = nullptr;
};

// Where the input goes to a stream of records, it is sent a record at a
// time: each ends before this byte (ASCII's record separator), or at the
// end of the input.
inline constexpr char record_break = '\x1e';

// How the child starts with a signal, as a parent passes it on.
enum class disposition { default_action, ignored, blocked };

// The child's standard streams, what a broken pipe does to it, and how long
// a late stream is not ready.
struct streams {
    stream in{};
    stream out{};
    stream err{};
    disposition sigpipe = disposition::default_action;
    std::chrono::milliseconds late_for{300};
};

struct outcome {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 unless the child exited
    int term_signal = 0; // the signal that ended the child, if one did
    bool timed_out = false;
    // The processor time, user and system, and the times it gave up the
    // processor to wait, of the child and the children it waited for.
    std::chrono::microseconds cpu_time{};
    long voluntary_switches = 0;
    // The file status flags (fcntl's F_GETFL) of the child's standard input
    // and output, as the test set them and once the child has ended, for
    // pipes and sockets; else -1.
    struct flags {
        int before = -1;
        int after = -1;
    };
    flags in_flags;
    flags out_flags;
    // The input that the child left unread, on a terminal, a pipe or a
    // socket.
    std::string unread;
};

// Whether this system can make a stream of `kind`: a failing input needs
// /proc, a terminal a pseudo-terminal (devpts), which a bare chroot lacks.
bool available(stream::kind_t kind);

// Runs `command`, a program's path and its arguments. `input` is written to
// standard input when that is a pipe, or typed on the terminal before the
// child starts. A child that runs past `time_limit` is killed and reported
// as timed out.
outcome run(const std::vector<std::string>& command, std::string_view input,
            const streams& setup = {}, std::chrono::seconds time_limit = std::chrono::seconds(20));
