// Runs a built program as a process with prepared standard streams and
// collects what it writes, so that tests see exactly what a shell would,
// and what the caller sees of its streams while the program runs and after.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How long a child waits for a late stream, and how long it may run,
// unless a test says otherwise. A wait longer than half a second holds a
// wake-up of a program that looks for its input every half second.
inline constexpr std::chrono::milliseconds default_late_for{600};
inline constexpr std::chrono::seconds default_time_limit{20};

// How one of the child's standard streams is set up.
struct stream {
    enum kind_t {
        pipe,         // a pipe to the test
        socket,       // as a pipe, but a connected Unix stream socket
        datagrams,    // standard input only: a datagram socket, the input sent
                      // as datagrams (see record_break); a Unix one, which a
                      // reader takes as it takes UDP's, with no network needed
        seqpackets,   // standard input only: a Unix sequenced-packet socket,
                      // the input sent as records
        packets,      // standard input only: a pipe in packet mode (Linux's
                      // pipe2 with O_DIRECT), the input sent as packets
        terminal,     // standard input and output only: a pseudo-terminal, with
                      // no echo, whose line discipline holds the input; both
                      // streams must be it
        scratch_file, // a regular file of the test's: standard input reads
                      // the input from it, its offset shared with the test;
                      // the output written to it is what the child wrote
        at_path,      // whatever is at `path` (/dev/full, a directory),
                      // opened for reading or writing
        failing,      // standard input only: the input, then a read error (EIO)
        broken_pipe,  // output only: a pipe whose reading end is closed
        closed,       // no file descriptor at all
    };
    kind_t kind = pipe;
    const char* path = nullptr;
    // Left non-blocking, as some parents leave a stream they share.
    bool nonblocking = false;
    // Input that arrives only at the child's late time; output that is full
    // until then (a pipe or a socket).
    bool late = false;
    // Standard input on a stream socket: a peek offset (SO_PEEK_OFF) that
    // the caller set, at 0; an out-of-band byte sent before the input.
    bool peek_offset = false;
    bool out_of_band_first = false;
    // A terminal in raw mode (see terminal).
    bool raw = false;
    // A late input sent a byte at a time, each once the child has woken for
    // the one before and waits again.
    bool byte_at_a_time = false;
};

// A stream of `kind` whose input comes late, or whose output is full for a
// while, left non-blocking unless said otherwise.
constexpr stream late(stream::kind_t kind, bool nonblocking = true)
{
    return {.kind = kind, .nonblocking = nonblocking, .late = true};
}

// Where the input goes to a stream of records, it is sent a record at a
// time: each ends before this byte (ASCII's record separator), or at the
// end of the input.
inline constexpr char record_break = '\x1e';

// When the test closes its end of a pipe or a socket that is the child's
// input: as soon as the input is sent, `late_for` after that (so that the
// child meets the end while it waits), or not while the child runs; or, on
// a stream socket, as soon as the input is sent but with a byte it has not
// read, which its peer's reader meets as a reset (ECONNRESET).
enum class input_end { when_sent, a_while_after, never, reset };

// How the child starts with a signal, as a parent passes it on.
enum class disposition { default_action, ignored, blocked };

// The child's standard streams and what it starts with.
struct streams {
    stream in{};
    stream out{};
    stream err{};
    input_end in_end = input_end::when_sent;
    disposition sigpipe = disposition::default_action;
    disposition sigxfsz = disposition::default_action;
    // Sent to the child at its late time, unless 0.
    int signal = 0;
    // The child's late time comes once its main thread has waited for this,
    // asleep and not woken once (main_thread_state), however long it took
    // to start; should it never wait so, at this and `give_up_after` past
    // its start. A late input goes out then, a late output starts to be read.
    std::chrono::milliseconds late_for = default_late_for;
};

inline constexpr std::chrono::seconds give_up_after{10};

struct outcome {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 unless the child exited
    int term_signal = 0; // the signal that ended the child, if one did
    bool timed_out = false;
    // Whether the late time came as the child had waited still for
    // `late_for`: blocked in a system call, not woken once, not asking
    // again and again. None if the child ended before its late time.
    std::optional<bool> waited_still;
    // From the last the test did to a late input (its last byte sent, or
    // its end) to the first byte the child wrote after it.
    std::optional<std::chrono::microseconds> latency;
    // The file status flags (fcntl's F_GETFL) of the child's standard input
    // and output, where the test holds them (pipes, sockets, terminals,
    // files): as the test set them, at the late time if the child ran that
    // long, and once it has ended; else -1.
    struct flags {
        int before = -1;
        int during = -1;
        int after = -1;
    };
    flags in_flags;
    flags out_flags;
    // A terminal's modes, at the late time and at the end, were as the test
    // set them; none without a terminal.
    std::optional<bool> terminal_modes_kept;
    // Where the input is late, whether the child was still running when its
    // first byte went out (sent, or typed on the terminal), with nothing
    // written: waiting for it.
    std::optional<bool> waiting_for_late_input;
    // What the child left unread of its input, on a terminal, a pipe, a
    // socket or a file.
    std::string unread;
    // A socket that was standard output still took the test's bytes once
    // the child had ended.
    bool out_still_writable = false;
    // Standard input's peek offset, where it had one, once the child ended.
    std::optional<int> in_peek_offset;
};

// Whether this system can make a stream of `kind`: a failing input needs
// /proc, a terminal a pseudo-terminal (devpts), which a bare chroot lacks.
bool available(stream::kind_t kind);

// Runs `command`, a program's path and its arguments. `input` is written to
// standard input when that is a pipe, a socket or a file, or typed on the
// terminal (before the child starts, unless late). A child that runs past
// `time_limit` is sent SIGTERM, then SIGKILL a second later, and reported
// as timed out. A stream kind that cannot be the descriptor it is given
// for is refused with std::invalid_argument.
outcome run(const std::vector<std::string>& command, std::string_view input,
            const streams& setup = {}, std::chrono::seconds time_limit = default_time_limit);
