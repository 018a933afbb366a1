// refuse ERRNO CALL... -- COMMAND...: runs COMMAND with the system calls
// CALL refused with ERRNO, as a system-call filter refuses them, by a
// seccomp filter that the command and its children inherit. The calls are
// named by number, the build machine's, which an emulator makes for its
// program's calls.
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
    std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    std::size_t at = 1;
    for (; at < words.size() && words[at] != "--"; ++at) {
        const std::optional<__u32> call = number(words[at]);
        if (!call)
            break;
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *call, 0, 1));
        filter.push_back(
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (*error & SECCOMP_RET_DATA)));
    }
    if (!error || at + 1 >= words.size() || words[at] != "--")
        return fail("usage", "refuse ERRNO CALL... -- COMMAND...");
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
