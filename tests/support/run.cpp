#include "run.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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
#include <termios.h>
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

// The socket type of a kind carried by a pair of Unix sockets, or 0.
int socket_type(stream::kind_t kind)
{
    switch (kind) {
    case stream::socket:
    case stream::late_socket:
        return SOCK_STREAM;
    case stream::datagrams:
        return SOCK_DGRAM;
    case stream::seqpackets:
        return SOCK_SEQPACKET;
    default:
        return 0;
    }
}

// A pipe, or a connected pair of Unix sockets, which carry bytes both ways:
// one end is read, the other written.
pipe_ends make_pipe(stream::kind_t kind = stream::pipe)
{
    std::array<int, 2> fds{};
    if (const int type = socket_type(kind); type != 0)
        check(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds.data()) == 0, "socketpair");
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

bool is_late(stream::kind_t kind)
{
    return kind == stream::late || kind == stream::late_socket;
}

bool carries_records(stream::kind_t kind)
{
    return kind == stream::datagrams || kind == stream::seqpackets;
}

// The kinds whose end the test holds: a pipe or a socket.
bool is_pipe(stream::kind_t kind)
{
    return kind == stream::pipe || kind == stream::pipe_kept || kind == stream::socket ||
           is_late(kind) || carries_records(kind);
}

// Whether `kind` can be the child's descriptor `target`.
bool serves(stream::kind_t kind, int target)
{
    switch (kind) {
    case stream::pipe_kept:
    case stream::failing:
    case stream::datagrams:
    case stream::seqpackets:
        return target == STDIN_FILENO;
    case stream::broken_pipe:
        return target != STDIN_FILENO;
    case stream::terminal:
        return target != STDERR_FILENO;
    default:
        return true;
    }
}

// Reads what `fd`, left non-blocking, has ready until it has no more.
std::string read_ready(int fd)
{
    check(fcntl(fd, F_SETFL, O_NONBLOCK) == 0, "fcntl");
    std::string text;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    return text;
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

// A pseudo-terminal whose line discipline holds `input`, typed before the
// child starts, without echo: what the master end reads is the child's
// alone. It lasts as long as the object does.
class terminal {
  public:
    explicit terminal(std::string_view input) : master_(posix_openpt(O_RDWR | O_NOCTTY))
    {
        check(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "posix_openpt");
        std::array<char, 64> name{};
        check(ptsname_r(master_, name.data(), name.size()) == 0, "ptsname_r");
        follower_ = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        check(follower_ >= 0, "open the terminal");
        check(fcntl(master_, F_SETFD, FD_CLOEXEC) == 0, "fcntl");
        termios modes{};
        check(tcgetattr(follower_, &modes) == 0, "tcgetattr");
        modes.c_lflag &= ~tcflag_t{ECHO};
        check(tcsetattr(follower_, TCSANOW, &modes) == 0, "tcsetattr");
        check(write(master_, input.data(), input.size()) == static_cast<ssize_t>(input.size()),
              "write to the terminal");
    }
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;
    ~terminal()
    {
        close(follower_);
        close(master_);
    }
    // The end the child is given.
    [[nodiscard]] int fd() const { return follower_; }
    // What the child wrote, and what it left unread of the input.
    [[nodiscard]] std::string written() const { return read_ready(master_); }
    [[nodiscard]] std::string unread() const { return read_ready(follower_); }

  private:
    int master_;
    int follower_ = -1;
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
// put into a late output to make it full. `childs` is a copy of the child's
// end of a pipe or socket, kept to read its flags once the child has ended.
struct parent_end {
    int fd = -1;
    std::size_t filled = 0;
    int childs = -1;
    int flags_before = -1;
};

// Arranges child descriptor `target` as `how` says; `child_end` collects the
// descriptor to close after spawning. `prepared` is the descriptor made
// beforehand for a failing input or a terminal.
parent_end arrange(posix_spawn_file_actions_t& actions, int target, const stream& how,
                   int& child_end, int prepared)
{
    if (!serves(how.kind, target))
        throw std::invalid_argument("run: stream kind " + std::to_string(how.kind) +
                                    " cannot be the child's descriptor " + std::to_string(target));
    switch (how.kind) {
    case stream::failing:
    case stream::terminal:
        posix_spawn_file_actions_adddup2(&actions, prepared, target);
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
    case stream::late_socket:
    case stream::datagrams:
    case stream::seqpackets:
        break;
    }
    const pipe_ends ends = make_pipe(how.kind);
    const bool child_reads = target == STDIN_FILENO;
    child_end = child_reads ? ends.read : ends.write;
    parent_end ours{child_reads ? ends.write : ends.read};
    if (target != STDERR_FILENO) {
        ours.childs = fcntl(child_end, F_DUPFD_CLOEXEC, 0);
        check(ours.childs >= 0, "fcntl");
    }
    if (is_late(how.kind)) {
        check(fcntl(child_end, F_SETFL, O_NONBLOCK) == 0, "fcntl");
        if (!child_reads)
            ours.filled = fill(child_end);
    }
    ours.flags_before = fcntl(child_end, F_GETFL);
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

// Writes what `fd` takes of `input` past `sent`, or its next record where
// `records`; closes `fd` once all is sent and `close_when_sent`, or when the
// child has stopped reading (what is left then goes unsent).
void send(int& fd, std::string_view input, std::size_t& sent, bool records, bool close_when_sent)
{
    std::string_view rest = input.substr(sent);
    const std::size_t record_end = records ? rest.find(record_break) : std::string_view::npos;
    rest = rest.substr(0, record_end);
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n > 0)
        sent += static_cast<std::size_t>(n);
    if (n >= 0 && record_end != std::string_view::npos && n == static_cast<ssize_t>(rest.size()))
        ++sent; // past the break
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

child start(const std::vector<std::string>& command, const streams& setup, int prepared)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::array<int, 3> child_ends{-1, -1, -1};
    child started;
    started.to_child = arrange(actions, STDIN_FILENO, setup.in, child_ends[0], prepared);
    started.from_out = arrange(actions, STDOUT_FILENO, setup.out, child_ends[1], prepared);
    started.from_err = arrange(actions, STDERR_FILENO, setup.err, child_ends[2], -1);
    // The copy of the output's end would keep it from ever ending: the end
    // of standard error marks the child's instead, where it is a pipe.
    if (!is_pipe(setup.err.kind))
        close_fd(started.from_out.childs);

    // The test ignores SIGPIPE, and an ignored signal stays ignored in the
    // child; unless asked to pass that on, the child gets the default
    // action back, as from a shell, blocked where asked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (setup.sigpipe != disposition::ignored) {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
        short flags = POSIX_SPAWN_SETSIGDEF;
        if (setup.sigpipe == disposition::blocked) {
            posix_spawnattr_setsigmask(&attributes, &pipe_signal);
            flags |= POSIX_SPAWN_SETSIGMASK;
        }
        posix_spawnattr_setflags(&attributes, flags);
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

// Makes the failing input or the terminal that `setup` asks for, holding
// `input`; returns its descriptor for the child, or -1.
int prepare(const streams& setup, std::string_view input, std::optional<failing_reader>& failing,
            std::optional<terminal>& typed_on)
{
    if (setup.in.kind == stream::failing)
        return failing.emplace(input).fd();
    if (setup.in.kind == stream::terminal || setup.out.kind == stream::terminal)
        return typed_on.emplace(input).fd();
    return -1;
}

// Waits for the child to end, then collects how it ended, what it used,
// its streams' flags, and what it wrote to a terminal and left unread there.
void collect_end(outcome& result, child& started, const terminal* typed_on)
{
    int status = 0;
    rusage usage{};
    check(wait4(started.pid, &status, 0, &usage) == started.pid, "wait4");
    result.cpu_time = as_duration(usage.ru_utime) + as_duration(usage.ru_stime);
    result.voluntary_switches = usage.ru_nvcsw;
    for (auto [end, flags] : {std::pair{&started.to_child, &result.in_flags},
                              std::pair{&started.from_out, &result.out_flags}})
        if (end->childs >= 0)
            *flags = {end->flags_before, fcntl(end->childs, F_GETFL)};
    if (started.to_child.childs >= 0)
        result.unread = read_ready(started.to_child.childs);
    close_fd(started.to_child.childs);
    close_fd(started.from_out.childs);
    if (typed_on != nullptr) {
        result.out = typed_on->written();
        result.unread = typed_on->unread();
    }
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.term_signal = WTERMSIG(status);
}

} // namespace

bool available(stream::kind_t kind)
{
    try {
        if (kind == stream::failing)
            const failing_reader probe("");
        if (kind == stream::terminal)
            const terminal probe("");
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

outcome run(const std::vector<std::string>& command, std::string_view input, const streams& setup,
            std::chrono::seconds time_limit)
{
    // A child that stops reading must not kill the test with SIGPIPE.
    (void)std::signal(SIGPIPE, SIG_IGN);

    std::optional<failing_reader> failing;
    std::optional<terminal> typed_on;
    child started = start(command, setup, prepare(setup, input, failing, typed_on));
    int& to_child = started.to_child.fd;
    int& from_out = started.from_out.fd;
    int& from_err = started.from_err.fd;
    const bool close_when_sent = is_pipe(setup.in.kind) && setup.in.kind != stream::pipe_kept;
    if (input.empty() && close_when_sent)
        close_fd(to_child);

    outcome result;
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = now + time_limit;
    const auto late_from = now + setup.late_for;
    const auto ready = [&](const stream& how, std::chrono::steady_clock::time_point time) {
        return !is_late(how.kind) || time >= late_from;
    };
    std::size_t sent = 0;
    const bool out_ends_with_err = started.from_out.childs >= 0;
    while ((from_out >= 0 && !out_ends_with_err) || from_err >= 0) {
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
            send(to_child, input, sent, carries_records(setup.in.kind), close_when_sent);
        drain(from_out, watched[0].revents, result.out);
        drain(from_err, watched[1].revents, result.err);
    }
    if (from_out >= 0)
        result.out += read_ready(from_out);
    close_fd(to_child);
    close_fd(from_out);
    close_fd(from_err);
    // What the test put in to make an output full is not the child's.
    result.out.erase(0, started.from_out.filled);
    result.err.erase(0, started.from_err.filled);

    collect_end(result, started, typed_on ? &*typed_on : nullptr);
    return result;
}
