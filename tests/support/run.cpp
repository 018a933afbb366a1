#include "run.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

struct pipe_ends {
    int read = -1;
    int write = -1;
};

// A pipe, or for stream::socket a connected pair of Unix sockets, which
// carry bytes both ways: one end is read, the other written.
pipe_ends make_pipe(stream::kind_t kind = stream::pipe)
{
    std::array<int, 2> fds{};
    if (kind == stream::socket)
        check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) == 0, "socketpair");
    else
        check(pipe2(fds.data(), O_CLOEXEC) == 0, "pipe2");
    return {fds[0], fds[1]};
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// A descriptor whose reads give `input` and then fail with EIO: the test's
// own memory read through /proc/self/mem, the input placed just before a
// page that is not mapped. It lasts as long as the object does.
class failing_reader {
  public:
    explicit failing_reader(std::string_view input)
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          size_((input.size() / page_ + 2) * page_),
          mapping_(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        check(mapping_ != MAP_FAILED, "mmap");
        char* const unmapped = static_cast<char*>(mapping_) + size_ - page_;
        check(munmap(unmapped, page_) == 0, "munmap");
        char* const text = unmapped - input.size();
        input.copy(text, input.size());
        fd_ = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        check(fd_ >= 0, "open /proc/self/mem");
        const auto at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(text));
        check(lseek(fd_, at, SEEK_SET) == at, "lseek");
    }
    failing_reader(const failing_reader&) = delete;
    failing_reader& operator=(const failing_reader&) = delete;
    ~failing_reader()
    {
        close(fd_);
        munmap(mapping_, size_ - page_);
    }
    [[nodiscard]] int fd() const { return fd_; }

  private:
    std::size_t page_;
    std::size_t size_;
    void* mapping_;
    int fd_ = -1;
};

// Fills the pipe that `fd` writes to, left non-blocking, until it takes no
// more; returns how many bytes that took.
std::size_t fill(int fd)
{
    const std::array<char, 4096> filler{};
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = write(fd, filler.data(), filler.size());
        if (n < 0) {
            check(errno == EAGAIN, "write");
            return filled;
        }
        filled += static_cast<std::size_t>(n);
    }
}

// The test's end of a child's stream, or -1: `filled` is how much the test
// put into a late output to make it full.
struct parent_end {
    int fd = -1;
    std::size_t filled = 0;
};

// Arranges child descriptor `target` as `how` says; `child_end` collects the
// descriptor to close after spawning.
parent_end arrange(posix_spawn_file_actions_t& actions, int target, const stream& how,
                   int& child_end, const failing_reader* failing)
{
    switch (how.kind) {
    case stream::failing:
        posix_spawn_file_actions_adddup2(&actions, failing->fd(), target);
        return {};
    case stream::closed:
        posix_spawn_file_actions_addclose(&actions, target);
        return {};
    case stream::path:
        posix_spawn_file_actions_addopen(&actions, target, how.file,
                                         target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        return {};
    case stream::broken_pipe: {
        pipe_ends ends = make_pipe();
        close_fd(ends.read);
        child_end = ends.write;
        posix_spawn_file_actions_adddup2(&actions, child_end, target);
        return {};
    }
    case stream::pipe:
    case stream::pipe_kept:
    case stream::socket:
    case stream::late:
        break;
    }
    const pipe_ends ends = make_pipe(how.kind);
    const bool child_reads = target == STDIN_FILENO;
    child_end = child_reads ? ends.read : ends.write;
    parent_end ours{child_reads ? ends.write : ends.read};
    if (how.kind == stream::late) {
        check(fcntl(child_end, F_SETFL, O_NONBLOCK) == 0, "fcntl");
        if (!child_reads)
            ours.filled = fill(child_end);
    }
    posix_spawn_file_actions_adddup2(&actions, child_end, target);
    return ours;
}

// Moves what is ready on `fd` into `text`; closes `fd` at its end.
void drain(int& fd, short revents, std::string& text)
{
    if (revents == 0)
        return;
    std::array<char, 65536> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    else
        close_fd(fd);
}

// Writes what `fd` takes of `input` past `sent`; closes `fd` once all is
// sent and `close_when_sent`, or when the child has stopped reading (what
// is left then goes unsent).
void send(int& fd, std::string_view input, std::size_t& sent, bool close_when_sent)
{
    const ssize_t n = write(fd, input.data() + sent, input.size() - sent);
    if (n > 0)
        sent += static_cast<std::size_t>(n);
    if ((n < 0 && errno != EAGAIN) || (sent == input.size() && close_when_sent))
        close_fd(fd);
}

std::chrono::microseconds as_duration(const timeval& time)
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

struct child {
    pid_t pid = 0;
    parent_end to_child; // the test's ends of the child's streams
    parent_end from_out;
    parent_end from_err;
};

child start(const std::vector<std::string>& command, const streams& setup,
            const failing_reader* failing)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::array<int, 3> child_ends{-1, -1, -1};
    child started;
    started.to_child = arrange(actions, STDIN_FILENO, setup.in, child_ends[0], failing);
    started.from_out = arrange(actions, STDOUT_FILENO, setup.out, child_ends[1], nullptr);
    started.from_err = arrange(actions, STDERR_FILENO, setup.err, child_ends[2], nullptr);

    // The test ignores SIGPIPE, and an ignored signal stays ignored in the
    // child; unless asked to pass that on, the child gets the default
    // action back, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!setup.sigpipe_ignored) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }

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
    errno = spawned;
    check(spawned == 0, "posix_spawnp");
    if (started.to_child.fd >= 0)
        check(fcntl(started.to_child.fd, F_SETFL, O_NONBLOCK) == 0, "fcntl");
    return started;
}

} // namespace

outcome run(const std::vector<std::string>& command, std::string_view input, const streams& setup,
            std::chrono::seconds time_limit)
{
    // A child that stops reading must not kill the test with SIGPIPE.
    (void)std::signal(SIGPIPE, SIG_IGN);

    std::optional<failing_reader> failing;
    if (setup.in.kind == stream::failing)
        failing.emplace(input);
    child started = start(command, setup, failing ? &*failing : nullptr);
    int& to_child = started.to_child.fd;
    int& from_out = started.from_out.fd;
    int& from_err = started.from_err.fd;
    const bool close_when_sent = setup.in.kind == stream::pipe || setup.in.kind == stream::socket ||
                                 setup.in.kind == stream::late;
    if (input.empty() && close_when_sent)
        close_fd(to_child);

    outcome result;
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = now + time_limit;
    const auto late_from = now + setup.late_for;
    const auto ready = [&](const stream& how, std::chrono::steady_clock::time_point time) {
        return how.kind != stream::late || time >= late_from;
    };
    std::size_t sent = 0;
    while (from_out >= 0 || from_err >= 0) {
        const auto time = std::chrono::steady_clock::now();
        if (time >= deadline) {
            result.timed_out = true;
            kill(started.pid, SIGKILL);
            break;
        }
        const bool sending = to_child >= 0 && sent < input.size() && ready(setup.in, time);
        std::array<pollfd, 3> watched{{
            {ready(setup.out, time) ? from_out : -1, POLLIN, 0},
            {ready(setup.err, time) ? from_err : -1, POLLIN, 0},
            {sending ? to_child : -1, POLLOUT, 0},
        }};
        const auto wake = time < late_from ? late_from : deadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - time);
        if (poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        if (watched[2].revents != 0)
            send(to_child, input, sent, close_when_sent);
        drain(from_out, watched[0].revents, result.out);
        drain(from_err, watched[1].revents, result.err);
    }
    close_fd(to_child);
    close_fd(from_out);
    close_fd(from_err);
    // What the test put in to make an output full is not the child's.
    result.out.erase(0, started.from_out.filled);
    result.err.erase(0, started.from_err.filled);

    int status = 0;
    rusage usage{};
    check(wait4(started.pid, &status, 0, &usage) == started.pid, "wait4");
    result.cpu_time = as_duration(usage.ru_utime) + as_duration(usage.ru_stime);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.term_signal = WTERMSIG(status);
    return result;
}
