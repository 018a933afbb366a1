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
        late,        // a pipe left non-blocking, as some parents leave one they
                     // share, that is not ready for a while: input arrives late,
                     // output finds it full until the test drains it
        broken_pipe, // output only: a pipe whose reading end is closed
        path,        // the file at `file`, opened for reading or writing
        failing,     // standard input only: the input, then a read error (EIO)
        closed,      // no file descriptor at all
    };
    kind_t kind = pipe;
    const char* file = nullptr;
};

// The child's standard streams, and what a broken pipe does to it.
struct streams {
    stream in{};
    stream out{};
    stream err{};
    bool sigpipe_ignored = false; // as a parent that ignores it passes on
};

struct outcome {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 unless the child exited
    int term_signal = 0; // the signal that ended the child, if one did
    bool timed_out = false;
};

// Runs `command`, a program's path and its arguments. `input` is written to
// standard input when that is a pipe. A child that runs past `time_limit`
// is killed and reported as timed out.
outcome run(const std::vector<std::string>& command, std::string_view input,
            const streams& setup = {}, std::chrono::seconds time_limit = std::chrono::seconds(20));
