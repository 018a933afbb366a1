#include "run.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// For the posix_spawn calls, which return their error.
void check_spawn(int error, const char* what)
{
    errno = error;
    check(error == 0, what);
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void set_nonblocking(int fd, bool nonblocking)
{
    const int flags = fcntl(fd, F_GETFL);
    check(flags >= 0 &&
              fcntl(fd, F_SETFL, nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0,
          "fcntl");
}

// The socket type of a kind carried by a pair of Unix sockets, or 0.
int socket_type(stream::kind_t kind)
{
    switch (kind) {
    case stream::socket:
        return SOCK_STREAM;
    case stream::datagrams:
        return SOCK_DGRAM;
    case stream::seqpackets:
        return SOCK_SEQPACKET;
    default:
        return 0;
    }
}

bool is_pipe_or_socket(stream::kind_t kind)
{
    return kind == stream::pipe || kind == stream::packets || socket_type(kind) != 0;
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

struct two_ends {
    int read = -1;
    int write = -1;
};

// A pipe, or a connected pair of Unix sockets, which carry bytes both ways:
// one end is read, the other written.
two_ends make_pipe_or_socket_pair(stream::kind_t kind = stream::pipe)
{
    std::array<int, 2> fds{};
    if (const int type = socket_type(kind); type != 0)
        check(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds.data()) == 0, "socketpair");
    else
        check(pipe2(fds.data(), O_CLOEXEC | (kind == stream::packets ? O_DIRECT : 0)) == 0,
              "pipe2");
    return {fds[0], fds[1]};
}

// Reads what `fd`, left non-blocking, has ready until it has no more.
std::string read_ready(int fd)
{
    set_nonblocking(fd, true);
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

// A pseudo-terminal without echo: what the master end reads is the child's
// alone. It lasts as long as the object does.
class terminal {
  public:
    terminal() : master_(posix_openpt(O_RDWR | O_NOCTTY))
    {
        check(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "posix_openpt");
        std::array<char, 64> name{};
        check(ptsname_r(master_, name.data(), name.size()) == 0, "ptsname_r");
        follower_ = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        check(follower_ >= 0, "open the terminal");
        check(fcntl(master_, F_SETFD, FD_CLOEXEC) == 0, "fcntl");
        check(tcgetattr(follower_, &modes_) == 0, "tcgetattr");
        modes_.c_lflag &= ~tcflag_t{ECHO};
        check(tcsetattr(follower_, TCSANOW, &modes_) == 0, "tcsetattr");
    }
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;
    ~terminal()
    {
        close_fd(follower_);
        close(master_);
    }
    // Types `input`, for the line discipline to hold.
    void type(std::string_view input) const
    {
        check(write(master_, input.data(), input.size()) == static_cast<ssize_t>(input.size()),
              "write to the terminal");
    }
    // The end the child is given, and the end the test reads its output from.
    [[nodiscard]] int follower() const { return follower_; }
    [[nodiscard]] int master() const { return master_; }
    // Whether the modes are still those the test set.
    [[nodiscard]] bool modes_kept() const
    {
        termios now{};
        check(tcgetattr(follower_, &now) == 0, "tcgetattr");
        return now.c_iflag == modes_.c_iflag && now.c_oflag == modes_.c_oflag &&
               now.c_cflag == modes_.c_cflag && now.c_lflag == modes_.c_lflag &&
               std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(modes_.c_cc)) &&
               cfgetispeed(&now) == cfgetispeed(&modes_) &&
               cfgetospeed(&now) == cfgetospeed(&modes_);
    }
    // What the child left unread; the test's own end of the child's side is
    // closed after, so that the master's end of output comes.
    std::string take_unread()
    {
        std::string unread = read_ready(follower_);
        close_fd(follower_);
        return unread;
    }

  private:
    int master_;
    int follower_ = -1;
    termios modes_{};
};

// A regular file of the test's, gone from its folder at once: it lasts as
// long as its descriptor.
int make_scratch_file()
{
    std::string path = (std::filesystem::temp_directory_path() / "run.XXXXXX").string();
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    check(fd >= 0, "mkostemp");
    unlink(path.c_str());
    return fd;
}

// Fills the pipe or socket that `fd` writes to until it takes no more;
// returns how many bytes that took.
std::size_t fill(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    set_nonblocking(fd, true);
    const std::array<char, 4096> filler{};
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = write(fd, filler.data(), filler.size());
        if (n < 0) {
            check(errno == EAGAIN, "write");
            check(fcntl(fd, F_SETFL, flags) == 0, "fcntl");
            return filled;
        }
        filled += static_cast<std::size_t>(n);
    }
}

// The test's side of one of the child's streams.
struct parent_end {
    stream how;
    int fd = -1;            // the test's end of a pipe or a socket, or a terminal's master
    int child_copy = -1;    // a copy of the child's end, to read its state and what
                            // it left, once the child has ended
    std::size_t filled = 0; // what the test put into a late output to fill it
    int flags_before = -1;
};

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
        break;
    }
    }
    if (how.nonblocking)
        set_nonblocking(child_end, true);
    ours.flags_before = fcntl(child_end, F_GETFL);
    ours.child_copy = fcntl(child_end, F_DUPFD_CLOEXEC, 0);
    check(ours.child_copy >= 0, "fcntl");
    check_spawn(posix_spawn_file_actions_adddup2(&actions, child_end, target), "adddup2");
    return ours;
}

// Moves what is ready on `fd` into `text`; closes `fd` at its end. True
// when it brought bytes.
bool drain(int& fd, short revents, std::string& text)
{
    if (revents == 0)
        return false;
    std::array<char, 65536> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    else if (n == 0 || errno != EAGAIN)
        close_fd(fd);
    return n > 0;
}

// Writes what `fd` takes of `input` past `sent`, or its next record where
// `records`. A child that has stopped reading leaves the rest unsent.
void send(int& fd, std::string_view input, std::size_t& sent, bool records)
{
    std::string_view rest = input.substr(sent);
    const std::size_t record_end = records ? rest.find(record_break) : std::string_view::npos;
    rest = rest.substr(0, record_end);
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno != EAGAIN) {
        close_fd(fd);
        sent = input.size();
        return;
    }
    if (n > 0)
        sent += static_cast<std::size_t>(n);
    if (n >= 0 && record_end != std::string_view::npos && n == static_cast<ssize_t>(rest.size()))
        ++sent; // past the break
}

std::chrono::microseconds as_duration(const timeval& time)
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

struct child {
    pid_t pid = 0;
    int pidfd = -1; // readable once the child has ended
    parent_end in;
    parent_end out;
    parent_end err;
};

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
    return end.child_copy >= 0 ? fcntl(end.child_copy, F_GETFL) : -1;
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

// Collects how the child ended, what it used, its streams' state, what it
// left unread and the rest of what it wrote.
void collect_end(outcome& result, child& started, terminal* typed_on)
{
    int status = 0;
    rusage usage{};
    check(wait4(started.pid, &status, 0, &usage) == started.pid, "wait4");
    close_fd(started.pidfd);
    result.cpu_time = as_duration(usage.ru_utime) + as_duration(usage.ru_stime);
    result.voluntary_switches = usage.ru_nvcsw;
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.term_signal = WTERMSIG(status);

    result.in_flags.before = started.in.flags_before;
    result.in_flags.after = flags_of(started.in);
    result.out_flags.before = started.out.flags_before;
    result.out_flags.after = flags_of(started.out);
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
    typed_on.emplace();
    if (!setup.in.late)
        typed_on->type(input);
    return typed_on->follower();
}

} // namespace

bool available(stream::kind_t kind)
{
    try {
        if (kind == stream::failing)
            const failing_reader probe("");
        if (kind == stream::terminal)
            const terminal probe;
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

namespace {

// One run, from the child's start to its end: what the test sends and when,
// what it collects, and what it does at the late time and at the deadline.
class running {
  public:
    running(const std::vector<std::string>& command, std::string_view input, const streams& setup,
            std::chrono::seconds time_limit)
        : setup_(setup), input_(input),
          started_(start(command, setup, input, prepare(setup, input, failing_, typed_on_))),
          records_(setup.in.kind == stream::datagrams || setup.in.kind == stream::seqpackets ||
                   setup.in.kind == stream::packets),
          started_at_(clock_type::now()), deadline_(started_at_ + time_limit),
          late_from_(started_at_ + setup.late_for)
    {
        if (typed_on_)
            started_.out.fd = fcntl(typed_on_->master(), F_DUPFD_CLOEXEC, 0);
        if (input.empty() && started_.in.fd >= 0)
            all_sent(started_at_);
    }

    outcome finish()
    {
        while (!step()) {
        }
        close_fd(started_.in.fd);
        collect_end(result_, started_, typed_on_ ? &*typed_on_ : nullptr);
        return result_;
    }

  private:
    // Does what is due, then waits for the streams or the child's end;
    // true once the child has ended.
    bool step()
    {
        const auto time = clock_type::now();
        if (!late_done_ && time >= late_from_)
            at_late_time(time);
        if (close_at_ && time >= *close_at_) {
            close_fd(started_.in.fd);
            close_at_.reset();
            if (setup_.in.late)
                input_done_at_ = time;
        }
        if (time >= deadline_) {
            // A second for SIGTERM to end the child, then SIGKILL.
            kill(started_.pid, result_.timed_out ? SIGKILL : SIGTERM);
            deadline_ = time + std::chrono::seconds(result_.timed_out ? 60 : 1);
            result_.timed_out = true;
        }
        const bool sending =
            started_.in.fd >= 0 && sent_ < input_.size() && (!setup_.in.late || late_done_);
        std::array<pollfd, 4> watched{{
            {!setup_.out.late || late_done_ ? started_.out.fd : -1, POLLIN, 0},
            {!setup_.err.late || late_done_ ? started_.err.fd : -1, POLLIN, 0},
            {sending ? started_.in.fd : -1, POLLOUT, 0},
            {started_.pidfd, POLLIN, 0},
        }};
        if (poll(watched.data(), watched.size(), timeout(time)) < 0) {
            check(errno == EINTR, "poll");
            return false;
        }
        if (watched[2].revents != 0) {
            if (setup_.in.late)
                note_late_input(time);
            send(started_.in.fd, input_, sent_, records_);
            if (sent_ == input_.size())
                all_sent(clock_type::now());
        }
        if (drain(started_.out.fd, watched[0].revents, result_.out))
            note_latency();
        drain(started_.err.fd, watched[1].revents, result_.err);
        return watched[3].revents != 0;
    }

    // While the child runs: its streams' state, a late question typed on
    // the terminal, the signal.
    void at_late_time(clock_type::time_point time)
    {
        late_done_ = true;
        result_.in_flags.during = flags_of(started_.in);
        result_.out_flags.during = flags_of(started_.out);
        if (typed_on_) {
            result_.terminal_modes_kept = typed_on_->modes_kept();
            if (setup_.in.late) {
                note_late_input(time);
                typed_on_->type(input_);
                input_done_at_ = time;
            }
        }
        if (setup_.signal != 0)
            kill(started_.pid, setup_.signal);
    }

    // The input is all sent: its end comes as `in_end` says.
    void all_sent(clock_type::time_point time)
    {
        if (setup_.in.late)
            input_done_at_ = time;
        if (setup_.in_end == input_end::when_sent)
            close_fd(started_.in.fd);
        else if (setup_.in_end == input_end::a_while_after)
            close_at_ = time + setup_.late_for;
    }

    // When the late input's first byte goes out, whether the child is still
    // waiting for it: running (its pidfd not yet readable), nothing written.
    void note_late_input(clock_type::time_point time)
    {
        if (result_.late_input)
            return;
        pollfd ended{started_.pidfd, POLLIN, 0};
        check(poll(&ended, 1, 0) >= 0, "poll");
        result_.late_input = outcome::late_input_sent{
            std::chrono::duration_cast<std::chrono::microseconds>(time - started_at_),
            ended.revents == 0 && result_.out.size() <= started_.out.filled};
    }

    // The first of the child's own output after a late input's last event.
    void note_latency()
    {
        if (input_done_at_ && !result_.latency && result_.out.size() > started_.out.filled)
            result_.latency = std::chrono::duration_cast<std::chrono::microseconds>(
                clock_type::now() - *input_done_at_);
    }

    // Milliseconds until the next thing due.
    [[nodiscard]] int timeout(clock_type::time_point time) const
    {
        auto wake = late_done_ ? deadline_ : std::min(late_from_, deadline_);
        if (close_at_)
            wake = std::min(wake, *close_at_);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - time).count();
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60000));
    }

    const streams& setup_;
    std::string_view input_;
    std::optional<failing_reader> failing_;
    std::optional<terminal> typed_on_;
    child started_;
    bool records_;
    clock_type::time_point started_at_;
    clock_type::time_point deadline_;
    clock_type::time_point late_from_;
    bool late_done_ = false;
    std::optional<clock_type::time_point> input_done_at_; // the last done to a late input
    std::optional<clock_type::time_point> close_at_;
    std::size_t sent_ = 0;
    outcome result_;
};

} // namespace

outcome run(const std::vector<std::string>& command, std::string_view input, const streams& setup,
            std::chrono::seconds time_limit)
{
    // A child that stops reading must not kill the test with SIGPIPE, nor
    // one at its file-size limit with SIGXFSZ; and the child inherits them
    // ignored where asked.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return running(command, input, setup, time_limit).finish();
}
