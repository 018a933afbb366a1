// refuse ERRNO CALL... -- COMMAND...: runs COMMAND with the system calls
// CALL refused with ERRNO, as a system-call filter refuses them, by a
// seccomp filter that the command and its children inherit. The calls are
// named by number, the build machine's, which an emulator makes for its
// program's calls.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    int arg = 2;
    if (argc < 4) {
        std::fputs("usage: refuse ERRNO CALL... -- COMMAND...\n", stderr);
        return 2;
    }
    const auto error = static_cast<__u32>(std::atoi(argv[1]));
    for (; arg < argc && std::strcmp(argv[arg], "--") != 0; ++arg) {
        const auto call = static_cast<__u32>(std::atoi(argv[arg]));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (arg + 1 >= argc || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(stderr, "refuse: cannot set the filter: %s\n", std::strerror(errno));
        return 2;
    }
    execvp(argv[arg + 1], argv + arg + 1);
    std::fprintf(stderr, "refuse: %s: %s\n", argv[arg + 1], std::strerror(errno));
    return 127;
}
