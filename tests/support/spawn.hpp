// Starting the child with its streams arranged as a `streams` asks, and
// collecting its end: its status, its streams' state, what it wrote and
// left unread.
#pragma once

#include "support/run.hpp"
#include "support/stream_fixtures.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace harness {

// The test's side of one of the child's streams.
struct parent_end {
    stream how;
    int fd = -1;            // the test's end of a pipe or a socket, or a terminal's master
    int child_copy = -1;    // a copy of the child's end, to read its state and what
                            // it left, once the child has ended
    std::size_t filled = 0; // what the test put into a late output to fill it
    int flags_before = -1;
};

struct child {
    pid_t pid = 0;
    int pidfd = -1; // readable once the child has ended
    parent_end in;
    parent_end out;
    parent_end err;
};

// Makes the failing input or the terminal that `setup` asks for; returns
// its descriptor for the child, or -1.
int prepare(const streams& setup, std::string_view input, std::optional<failing_reader>& failing,
            std::optional<terminal>& typed_on);

// Starts `command` with its streams as `setup` says, `prepared` being what
// prepare made; refuses a stream where it cannot serve, before anything
// is made.
child start(const std::vector<std::string>& command, const streams& setup, std::string_view input,
            int prepared);

// The file status flags of the child's end, where the test holds a copy.
int flags_of(const parent_end& end);

// The child's main thread (natively and under qemu-user the program's own;
// under wine the Windows program's first thread) as the system shows it:
// asleep, which a thread of a process is only inside a system call, and
// how many times it has given up the processor to wait. A thread that
// wakes and waits again counts one more; one that has woken is running.
struct thread_state {
    bool asleep = false;
    long waits = 0;
};
thread_state main_thread_state(pid_t pid);

// Collects how the child ended, its streams' state, what it left unread
// and the rest of what it wrote.
void collect_end(outcome& result, child& started, terminal* typed_on);

} // namespace harness
