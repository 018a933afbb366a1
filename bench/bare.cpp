// The bare cost of a process: no C library at all, its own entry point and
// the read, write and exit system calls made directly. It reads its input
// and writes one byte, as the floor does. A baseline only, built for the
// kernels whose system call numbers it knows (x86-64 and arm64 Linux).
namespace {

#if defined(__x86_64__)
constexpr long sys_read = 0;
constexpr long sys_write = 1;
constexpr long sys_exit = 60;

long system_call(long number, long first, long second, long third)
{
    long result = number;
    asm volatile("syscall"
                 : "+a"(result)
                 : "D"(first), "S"(second), "d"(third)
                 : "rcx", "r11", "memory");
    return result;
}
#elif defined(__aarch64__)
constexpr long sys_read = 63;
constexpr long sys_write = 64;
constexpr long sys_exit = 93;

long system_call(long number, long first, long second, long third)
{
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = first;
    register long x1 asm("x1") = second;
    register long x2 asm("x2") = third;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    return x0;
}
#endif

long address(const void* pointer)
{
    return reinterpret_cast<long>(pointer);
}

} // namespace

extern "C" [[noreturn]] void _start()
{
    char input[64];
    const long taken = system_call(sys_read, 0, address(input), sizeof input);
    const long written = system_call(sys_write, 1, address("1"), 1);
    system_call(sys_exit, taken >= 0 && written == 1 ? 0 : 1, 0, 0);
    __builtin_unreachable();
}
