#include "support/spawn.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace {

// For the posix_spawn calls, which return their error.
void check_spawn(int error, const char* what)
{
    errno = error;
    check(error == 0, what);
}

const char* name_of(stream::kind_t kind)
{
    static constexpr std::array names{"pipe",    "socket",      "datagrams",    "seqpackets",
                                      "packets", "terminal",    "scratch_file", "at_path",
                                      "failing", "broken_pipe", "closed"};
    static_assert(names.size() == stream::closed + 1);
    return names.at(kind);
}

// Whether `kind` can be the child's descriptor `target`.
bool serves(const stream& how, int target)
{
    if (how.late && !is_pipe_or_socket(how.kind) && how.kind != stream::terminal)
        return false;
    if ((how.peek_offset || how.out_of_band_first) &&
        (how.kind != stream::socket || target != STDIN_FILENO))
        return false;
    if (how.raw && how.kind != stream::terminal)
        return false;
    if (how.byte_at_a_time && (!how.late || target != STDIN_FILENO))
        return false;
    switch (how.kind) {
    case stream::failing:
    case stream::datagrams:
    case stream::seqpackets:
    case stream::packets:
        return target == STDIN_FILENO;
    case stream::broken_pipe:
        return target != STDIN_FILENO;
    case stream::terminal:
        return target != STDERR_FILENO && (target == STDIN_FILENO || !how.late);
    default:
        return true;
    }
}

// Arranges child descriptor `target` as `how` says, with `input` in a file;
// `child_end` collects the descriptor to close after spawning. `prepared`
// is the descriptor made beforehand for a failing input or a terminal.
parent_end arrange(posix_spawn_file_actions_t& actions, int target, const stream& how,
                   std::string_view input, int& child_end, int prepared)
{
    parent_end ours{how};
    switch (how.kind) {
    case stream::failing:
        check_spawn(posix_spawn_file_actions_adddup2(&actions, prepared, target), "adddup2");
        return ours;
    case stream::closed:
        check_spawn(posix_spawn_file_actions_addclose(&actions, target), "addclose");
        return ours;
    case stream::at_path:
        check_spawn(posix_spawn_file_actions_addopen(&actions, target, how.path,
                                                     target == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                                     0),
                    "addopen");
        return ours;
    case stream::broken_pipe: {
        two_ends ends = make_pipe_or_socket_pair();
        close_fd(ends.read);
        child_end = ends.write;
        check_spawn(posix_spawn_file_actions_adddup2(&actions, child_end, target), "adddup2");
        return ours;
    }
    case stream::terminal:
        child_end = fcntl(prepared, F_DUPFD_CLOEXEC, 0);
        check(child_end >= 0, "fcntl");
        break;
    case stream::scratch_file:
        child_end = make_scratch_file();
        if (target == STDIN_FILENO) {
            check(write(child_end, input.data(), input.size()) ==
                      static_cast<ssize_t>(input.size()),
                  "write");
            check(lseek(child_end, 0, SEEK_SET) == 0, "lseek");
        }
        break;
    case stream::pipe:
    case stream::socket:
    case stream::datagrams:
    case stream::seqpackets:
    case stream::packets: {
        const two_ends ends = make_pipe_or_socket_pair(how.kind);
        const bool child_reads = target == STDIN_FILENO;
        child_end = child_reads ? ends.read : ends.write;
        ours.fd = child_reads ? ends.write : ends.read;
        if (how.late && !child_reads)
            ours.filled = fill(child_end);
        if (how.peek_offset) {
            const int offset = 0;
            check(setsockopt(child_end, SOL_SOCKET, SO_PEEK_OFF, &offset, sizeof offset) == 0,
                  "setsockopt");
        }
        if (how.out_of_band_first)
            check(send(ours.fd, "!", 1, MSG_OOB) == 1, "send");
        break;
    }
    }
    if (how.nonblocking)
        set_nonblocking(child_end, true);
    ours.flags_before = fcntl(child_end, F_GETFL);
    check(ours.flags_before >= 0, "fcntl");
    ours.child_copy = fcntl(child_end, F_DUPFD_CLOEXEC, 0);
    check(ours.child_copy >= 0, "fcntl");
    check_spawn(posix_spawn_file_actions_adddup2(&actions, child_end, target), "adddup2");
    return ours;
}

// Refuses a stream where it cannot serve, before anything is made.
void refuse_unserved(const streams& setup)
{
    const std::array<std::pair<const stream*, const char*>, 3> by_target{
        {{&setup.in, "input"}, {&setup.out, "output"}, {&setup.err, "error output"}}};
    for (int target = 0; target < 3; ++target) {
        const auto [how, which] = by_target.at(static_cast<std::size_t>(target));
        if (!serves(*how, target))
            throw std::invalid_argument(std::string("run: a ") + (how->late ? "late " : "") +
                                        name_of(how->kind) + " cannot be the child's " + which);
    }
}

// Reads what is left in `fd`, the test's end of an output, now that the
// child has ended. Where the child wrote to a terminal, its
// last bytes may still be on their way to the master end, which ends once
// no process holds the terminal.
void read_rest(int& fd, std::string& text, bool terminal)
{
    if (fd < 0)
        return;
    if (terminal) {
        std::array<char, 4096> buffer{};
        pollfd watched{fd, POLLIN, 0};
        ssize_t n = 0;
        while (poll(&watched, 1, 5000) > 0 && (n = read(fd, buffer.data(), buffer.size())) > 0)
            text.append(buffer.data(), static_cast<std::size_t>(n));
    } else {
        text += read_ready(fd);
    }
}

} // namespace

// Makes the failing input or the terminal that `setup` asks for; returns
// its descriptor for the child, or -1.
int prepare(const streams& setup, std::string_view input, std::optional<failing_reader>& failing,
            std::optional<terminal>& typed_on)
{
    if (setup.in.kind == stream::failing)
        return failing.emplace(input).fd();
    if (setup.in.kind != stream::terminal && setup.out.kind != stream::terminal)
        return -1;
    if (setup.in.kind != setup.out.kind)
        throw std::invalid_argument("run: a terminal must be both standard input and output");
    typed_on.emplace(setup.in.raw);
    if (!setup.in.late)
        typed_on->type(input);
    return typed_on->follower();
}

child start(const std::vector<std::string>& command, const streams& setup, std::string_view input,
            int prepared)
{
    refuse_unserved(setup);
    posix_spawn_file_actions_t actions;
    check_spawn(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    std::array<int, 3> child_ends{-1, -1, -1};
    child started;
    started.in = arrange(actions, STDIN_FILENO, setup.in, input, child_ends[0], prepared);
    started.out = arrange(actions, STDOUT_FILENO, setup.out, input, child_ends[1], prepared);
    started.err = arrange(actions, STDERR_FILENO, setup.err, input, child_ends[2], -1);
    close_fd(started.err.child_copy);

    // The test ignores SIGPIPE and SIGXFSZ, and an ignored signal stays
    // ignored in the child; unless asked to pass that on, the child gets the
    // default action back, as from a shell, blocked where asked.
    posix_spawnattr_t attributes;
    check_spawn(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
    sigset_t defaults;
    sigset_t blocked;
    sigemptyset(&defaults);
    sigemptyset(&blocked);
    for (const auto& [signal, how] :
         {std::pair{SIGPIPE, setup.sigpipe}, {SIGXFSZ, setup.sigxfsz}}) {
        if (how != disposition::ignored)
            sigaddset(&defaults, signal);
        if (how == disposition::blocked)
            sigaddset(&blocked, signal);
    }
    check_spawn(posix_spawnattr_setsigdefault(&attributes, &defaults),
                "posix_spawnattr_setsigdefault");
    check_spawn(posix_spawnattr_setsigmask(&attributes, &blocked), "posix_spawnattr_setsigmask");
    check_spawn(
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
        "posix_spawnattr_setflags");

    std::vector<std::string> words = command;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned =
        posix_spawnp(&started.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int& fd : child_ends)
        close_fd(fd);
    check_spawn(spawned, "posix_spawnp");
    // Through syscall(2): the C library's own call came later than the
    // system's (glibc 2.36, Linux 5.3).
    started.pidfd = static_cast<int>(syscall(SYS_pidfd_open, started.pid, 0));
    check(started.pidfd >= 0, "pidfd_open");
    for (const parent_end* end : {&started.in, &started.out, &started.err})
        if (end->fd >= 0)
            set_nonblocking(end->fd, true);
    return started;
}

// The file status flags of the child's end, where the test holds a copy.
int flags_of(const parent_end& end)
{
    if (end.child_copy < 0)
        return -1;
    const int flags = fcntl(end.child_copy, F_GETFL);
    check(flags >= 0, "fcntl");
    return flags;
}

thread_state main_thread_state(pid_t pid)
{
    // One read of one file gives both, as of one moment.
    const std::string id = std::to_string(pid);
    std::ifstream status("/proc/" + id + "/task/" + id + "/status");
    thread_state state;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0)
            state.asleep = line.find("S (sleeping)") != std::string::npos;
        else if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            state.waits = std::stol(line.substr(line.find(':') + 1));
    }
    return state;
}

// Collects how the child ended, its streams' state, what it left unread
// and the rest of what it wrote.
void collect_end(outcome& result, child& started, terminal* typed_on)
{
    int status = 0;
    check(waitpid(started.pid, &status, 0) == started.pid, "waitpid");
    close_fd(started.pidfd);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.term_signal = WTERMSIG(status);

    result.in_flags.before = started.in.flags_before;
    result.in_flags.after = flags_of(started.in);
    result.out_flags.before = started.out.flags_before;
    result.out_flags.after = flags_of(started.out);
    // Before what was left is read, which moves the offset back.
    if (started.in.how.peek_offset) {
        int offset = -1;
        socklen_t size = sizeof offset;
        check(getsockopt(started.in.child_copy, SOL_SOCKET, SO_PEEK_OFF, &offset, &size) == 0,
              "getsockopt");
        result.in_peek_offset = offset;
    }
    if (typed_on != nullptr) {
        result.terminal_modes_kept =
            result.terminal_modes_kept.value_or(true) && typed_on->modes_kept();
        result.unread = typed_on->take_unread();
    } else if (started.in.child_copy >= 0) {
        result.unread = read_ready(started.in.child_copy);
    }
    close_fd(started.in.child_copy);
    if (started.out.how.kind == stream::scratch_file) {
        check(lseek(started.out.child_copy, 0, SEEK_SET) == 0, "lseek");
        result.out = read_ready(started.out.child_copy);
    }
    if (typed_on != nullptr)
        close_fd(started.out.child_copy);
    read_rest(started.out.fd, result.out, typed_on != nullptr);
    read_rest(started.err.fd, result.err, false);
    // The caller's socket is still its own to write to: the byte goes to
    // the test's end, past what the child wrote.
    if (started.out.how.kind == stream::socket)
        result.out_still_writable = write(started.out.child_copy, "", 1) == 1;
    for (int* fd : {&started.out.child_copy, &started.out.fd, &started.err.fd})
        close_fd(*fd);
    // What the test put in to make an output full is not the child's.
    result.out.erase(0, started.out.filled);
    result.err.erase(0, started.err.filled);
}

} // namespace harness
