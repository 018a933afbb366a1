// The test's ends of the child's streams: pipes and socket pairs, a
// pseudo-terminal, a file, a descriptor whose reads fail; and the checked
// calls that make and read them.
#pragma once

#include "support/run.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace harness {

// Throws std::runtime_error with `what` and errno's words unless `ok`.
void check(bool ok, const char* what);

// Closes `fd` where it is open, and marks it closed.
void close_fd(int& fd);

// Sets or clears O_NONBLOCK on what `fd` refers to.
void set_nonblocking(int fd, bool nonblocking);

// The socket type of a kind carried by a pair of Unix sockets, or 0.
int socket_type(stream::kind_t kind);

// Whether the test holds the other end of a stream of `kind`: a pipe, in
// packet mode or not, or a socket.
bool is_pipe_or_socket(stream::kind_t kind);

struct two_ends {
    int read = -1;
    int write = -1;
};

// A pipe, or a connected pair of Unix sockets, which carry bytes both ways:
// one end is read, the other written.
two_ends make_pipe_or_socket_pair(stream::kind_t kind = stream::pipe);

// Reads what `fd`, left non-blocking, has ready until it has no more.
std::string read_ready(int fd);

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
    // Canonical, with '#' as a line end of its own (VEOL), as a user may
    // set one; or raw, where Enter sends a carriage return.
    explicit terminal(bool raw = false) : master_(posix_openpt(O_RDWR | O_NOCTTY))
    {
        check(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "posix_openpt");
        std::array<char, 64> name{};
        check(ptsname_r(master_, name.data(), name.size()) == 0, "ptsname_r");
        follower_ = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        check(follower_ >= 0, "open the terminal");
        check(fcntl(master_, F_SETFD, FD_CLOEXEC) == 0, "fcntl");
        check(tcgetattr(follower_, &modes_) == 0, "tcgetattr");
        modes_.c_lflag &= ~tcflag_t{ECHO};
        modes_.c_cc[VEOL] = '#';
        if (raw) {
            modes_.c_lflag &= ~tcflag_t{ICANON};
            modes_.c_iflag &= ~tcflag_t{ICRNL};
            modes_.c_cc[VMIN] = 1;
            modes_.c_cc[VTIME] = 0;
        }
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
int make_scratch_file();

// Fills the pipe or socket that `fd` writes to until it takes no more;
// returns how many bytes that took.
std::size_t fill(int fd);

} // namespace harness
