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
        late_input,  // standard input only: a pipe left non-blocking, as some parents
                     // leave one they share, that gets the input only after a while
        broken_pipe, // standard output only: a pipe whose reading end is closed
        path,        // the file at `file`, opened for reading or writing
        closed,      // no file descriptor at all
    };
    kind_t kind = pipe;
    const char* file = nullptr;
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
outcome run(const std::vector<std::string>& command, std::string_view input, stream in = {},
            stream out = {}, std::chrono::seconds time_limit = std::chrono::seconds(20));
