// refuse ERRNO CALL[:FD]... -- COMMAND...: runs COMMAND with the system
// calls CALL refused with ERRNO (only on descriptor FD, the call's first
// argument, where one is given), as a system-call filter refuses them, by
// a seccomp filter that the command and its children inherit. The calls
// are named by number, the build machine's, which an emulator makes for its
// program's calls.
//
// refuse interrupt CALL[:FD]... -- COMMAND...: the first of each CALL fails
// with EINTR instead, as when a signal interrupts it, and the rest go on;
// refuse serves the filter's notices as COMMAND runs as its child, and
// exits with its status.
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::optional<__u32> number(std::string_view text)
{
    __u32 value = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    return error == std::errc() && end == text.end() ? std::optional(value) : std::nullopt;
}

int fail(const char* what, const char* why)
{
    (void)std::fprintf(stderr, "refuse: %s: %s\n", what, why);
    return 2;
}

// Serves the filter's notices until `child` ends: the first of each call
// fails with EINTR, the rest go on. The exit status is the child's.
int interrupt_once(int listener, pid_t child)
{
    std::set<int> interrupted;
    for (;;) {
        pollfd watched{listener, POLLIN, 0};
        // The time-out only lets the child's end be seen.
        if (poll(&watched, 1, 50) > 0) {
            seccomp_notif notice{};
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &notice) == 0) {
                seccomp_notif_resp response{};
                response.id = notice.id;
                if (interrupted.insert(notice.data.nr).second)
                    response.error = -EINTR;
                else
                    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                (void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
            }
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

// Adds to `filter` the rule that `word` (CALL or CALL:FD) names, ending in
// `action`; false where it names none.
bool add_rule(std::vector<sock_filter>& filter, std::string_view word, __u32 action)
{
    // The first argument's low 32 bits, where they lie in the 64 of it.
    constexpr std::size_t low_half = std::endian::native == std::endian::little ? 0 : 4;
    constexpr auto first_argument = static_cast<__u32>(offsetof(seccomp_data, args) + low_half);
    const std::size_t colon = word.find(':');
    const bool on_fd = colon != std::string_view::npos;
    const std::optional<__u32> call = number(word.substr(0, colon));
    const std::optional<__u32> fd = on_fd ? number(word.substr(colon + 1)) : std::nullopt;
    if (!call || (on_fd && !fd))
        return false;
    // Each rule loads what it compares; one that does not match jumps past
    // its own end, to the next.
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    filter.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *call, 0, __u8{on_fd ? __u8{3} : __u8{1}}));
    if (on_fd) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first_argument));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *fd, 0, 1));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    const bool interrupt = !words.empty() && words[0] == "interrupt";
    const std::optional<__u32> error = words.empty() ? std::nullopt
                                       : interrupt   ? std::optional<__u32>(EINTR)
                                                     : number(words[0]);
    const __u32 action = interrupt ? SECCOMP_RET_USER_NOTIF
                                   : SECCOMP_RET_ERRNO | (error.value_or(0) & SECCOMP_RET_DATA);
    std::vector<sock_filter> filter;
    std::size_t at = 1;
    for (; error && at < words.size() && words[at] != "--"; ++at)
        if (!add_rule(filter, words[at], action))
            break;
    if (!error || at + 1 >= words.size() || words[at] != "--")
        return fail("usage", "refuse ERRNO|interrupt CALL[:FD]... -- COMMAND...");
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return fail("cannot set the filter", std::strerror(errno));
    char** const command = argv + 1 + at + 1;
    if (interrupt) {
        // The filter covers refuse too, which makes none of the calls.
        const auto listener = static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                                       SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
        if (listener < 0)
            return fail("cannot set the filter", std::strerror(errno));
        const pid_t child = fork();
        if (child < 0)
            return fail("fork", std::strerror(errno));
        if (child > 0)
            return interrupt_once(listener, child);
        (void)close(listener);
    } else if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        return fail("cannot set the filter", std::strerror(errno));
    }
    execvp(command[0], command);
    (void)fail(command[0], std::strerror(errno));
    return 127;
}
