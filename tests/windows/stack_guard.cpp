// The stack protector as the programs have it on Windows, in a program of
// its own built the same way: its guard is set before main and differs from
// one start to the next, and a function whose array overruns its guard
// ends the process at once, with the status of a stack buffer overrun,
// before it can return.
//
//   stack_guard                 runs the checks; status 0 when they hold
//   stack_guard guard           writes the guard, in hexadecimal
//   stack_guard overrun LENGTH  writes LENGTH bytes into an array of 8
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <windows.h>

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the protector's
extern "C" std::uintptr_t __stack_chk_guard;

namespace {

// Protected, as it keeps an array on the stack; the length comes from the
// command line, so that the compiler cannot see the overrun.
__attribute__((noinline)) void overrun(std::size_t length)
{
    std::array<char, 8> buffer{};
    std::memset(buffer.data(), 'x', length);
    // The array is used, so that the writes stay.
    asm volatile("" : : "r"(buffer.data()) : "memory");
}

struct ended {
    std::string out;
    DWORD status = 0;
};

// Runs this program with `arguments`; what it wrote and its status.
ended run_self(const std::string& arguments)
{
    std::array<char, MAX_PATH> self{};
    if (GetModuleFileNameA(nullptr, self.data(), self.size()) == 0)
        std::exit(2);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (CreatePipe(&read, &write, &inheritable, 0) == FALSE ||
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) == FALSE)
        std::exit(2);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::string command_line = "stack_guard " + arguments; // CreateProcess may write into it
    if (CreateProcessA(self.data(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process) == FALSE)
        std::exit(2);
    (void)CloseHandle(write);
    ended result;
    std::array<char, 256> buffer{};
    DWORD count = 0;
    while (ReadFile(read, buffer.data(), buffer.size(), &count, nullptr) != FALSE && count > 0)
        result.out.append(buffer.data(), count);
    (void)WaitForSingleObject(process.hProcess, INFINITE);
    (void)GetExitCodeProcess(process.hProcess, &result.status);
    for (const HANDLE handle : {read, process.hProcess, process.hThread})
        (void)CloseHandle(handle);
    return result;
}

bool checks_hold()
{
    bool hold = true;
    // Of 32 starts, each guard is set and its own, and the upper halves
    // differ too: a guard made of small numbers (identifiers, a clock's
    // low bits) alone would leave those the same.
    std::set<std::uint64_t> guards;
    std::set<std::uint64_t> upper_halves;
    for (int start = 0; start < 32; ++start) {
        const std::uint64_t guard = std::strtoull(run_self("guard").out.c_str(), nullptr, 16);
        guards.insert(guard);
        upper_halves.insert(guard >> 32U);
    }
    (void)std::printf("guards: %zu different of 32, %zu different upper halves, e.g. %" PRIx64 "\n",
                      guards.size(), upper_halves.size(), *guards.begin());
    if (guards.size() != 32 || guards.contains(0) || upper_halves.size() < 2) {
        (void)std::fprintf(stderr, "stack_guard: a guard is unset, or the same at two starts, "
                                   "or its upper half never changes\n");
        hold = false;
    }
    // An overrun within the array is none.
    const ended within = run_self("overrun 8");
    const ended past = run_self("overrun 64");
    (void)std::printf("an overrun of 8 bytes into 8: status %lu, wrote \"%s\"\n", within.status,
                      within.out.c_str());
    (void)std::printf("an overrun of 64 bytes into 8: status %#lx, wrote \"%s\"\n", past.status,
                      past.out.c_str());
    if (within.status != 0 || within.out != "overrunning returned") {
        (void)std::fprintf(stderr, "stack_guard: a write within the array did not return\n");
        hold = false;
    }
    if (past.status != STATUS_STACK_BUFFER_OVERRUN || past.out != "overrunning ") {
        (void)std::fprintf(stderr, "stack_guard: an overrun did not end the process at once, with "
                                   "status STATUS_STACK_BUFFER_OVERRUN\n");
        hold = false;
    }
    return hold;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "guard") == 0) {
        (void)std::printf("%" PRIxPTR, __stack_chk_guard);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "overrun") == 0) {
        (void)std::printf("overrunning ");
        (void)std::fflush(stdout);
        overrun(std::strtoul(argv[2], nullptr, 10));
        (void)std::printf("returned");
        return 0;
    }
    return checks_hold() ? 0 : 1;
}
