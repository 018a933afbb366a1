// refuse ERRNO CALL[:FD]... -- COMMAND...: runs COMMAND with the system
// calls CALL refused with ERRNO (only on descriptor FD, the call's first
// argument, where one is given), as a system-call filter refuses them, by
// a seccomp filter that the command and its children inherit. The calls
// are named by number, the build machine's, which an emulator makes for its
// program's calls.
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <string_view>
#include <sys/prctl.h>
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

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    const std::optional<__u32> error = words.empty() ? std::nullopt : number(words[0]);
    // The first argument's low 32 bits, where they lie in the 64 of it.
    constexpr std::size_t low_half = std::endian::native == std::endian::little ? 0 : 4;
    constexpr auto first_argument = static_cast<__u32>(offsetof(seccomp_data, args) + low_half);
    std::vector<sock_filter> filter;
    std::size_t at = 1;
    for (; error && at < words.size() && words[at] != "--"; ++at) {
        const std::string_view word = words[at];
        const std::size_t colon = word.find(':');
        const bool on_fd = colon != std::string_view::npos;
        const std::optional<__u32> call = number(word.substr(0, colon));
        const std::optional<__u32> fd = on_fd ? number(word.substr(colon + 1)) : std::nullopt;
        if (!call || (on_fd && !fd))
            break;
        // Each rule loads what it compares; one that does not match jumps
        // past its own end, to the next.
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *call, 0, __u8{on_fd ? __u8{3} : __u8{1}}));
        if (on_fd) {
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first_argument));
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *fd, 0, 1));
        }
        filter.push_back(
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (*error & SECCOMP_RET_DATA)));
    }
    if (!error || at + 1 >= words.size() || words[at] != "--")
        return fail("usage", "refuse ERRNO CALL[:FD]... -- COMMAND...");
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return fail("cannot set the filter", std::strerror(errno));
    char** const command = argv + 1 + at + 1;
    execvp(command[0], command);
    (void)fail(command[0], std::strerror(errno));
    return 127;
}
