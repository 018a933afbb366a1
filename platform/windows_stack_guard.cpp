// The stack protector's guard and its failure on Windows, in place of
// libssp's: its guard setup asks the system's crypto providers for random
// bytes, and loading them brings in a dozen libraries, the window ones
// among them, at every start. Neither function here may have a stack
// protector itself, whatever the flags: the guard is not set while the one
// runs, and the other runs once it is found broken.
//
// The guard is set by a constructor that runs before any other of the
// program's: the only frames below it then are the C runtime's start code,
// which has no stack protector (it serves programs built without one), so
// no protected function is entered before the guard is set and returns
// after. The guard is 64 bits from the system's random generator
// (RtlGenRandom, in advapi32, which every process maps from the system's
// known libraries), mixed with the processor's own random source, RDRAND,
// where it has one, and with what the process has at hand and no one
// outside it knows to the tick: the performance counter, the time, its
// process and thread identifiers and where address space randomisation
// put its stack and its image.
//
// A broken guard ends the process at once, with the status that Windows
// gives a stack buffer overrun: no message, no unwinding, no handler, no
// library's detach code, since all of them would run on the stack that
// has just been found corrupted. Where the processor and the system have
// it, that is the fast-fail interrupt, which no import and no handler can
// divert, as the Microsoft C runtime's own check uses.
#include <cpuid.h>
#include <cstdint>
#include <immintrin.h>
#include <initializer_list>
#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

// The names and types that the compiler's stack protector uses.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
std::uintptr_t __stack_chk_guard = 0;

[[noreturn]] __attribute__((no_stack_protector)) void __stack_chk_fail()
{
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE) != FALSE)
        asm volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
    (void)TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

// RDRAND's presence: CPUID leaf 1, ECX bit 30.
__attribute__((no_stack_protector)) bool processor_has_rdrand()
{
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_RDRND) != 0;
}

// 64 random bits from the processor, or 0. RDRAND can fail for a moment
// when it is drained; ten tries are what Intel advises before giving up.
// Some processors have answered all ones, with success, every time.
__attribute__((target("rdrnd"), no_stack_protector)) std::uint64_t processor_random()
{
    unsigned long long value = 0;
    for (int tries = 0; tries < 10; ++tries)
        if (_rdrand64_step(&value) != 0 && value != ~0ULL)
            return value;
    return 0;
}

// 64 random bits from the system's generator, or 0.
__attribute__((no_stack_protector)) std::uint64_t system_random()
{
    std::uint64_t value = 0;
    return RtlGenRandom(&value, sizeof value) != FALSE ? value : 0;
}

// SplitMix64's finaliser: every bit of `value` reaches every bit of the
// result, so that sources that differ in their low bits alone still differ
// everywhere.
constexpr std::uint64_t mixed(std::uint64_t value)
{
    value = (value ^ (value >> 30U)) * 0xbf58476d1ce4e5b9U;
    value = (value ^ (value >> 27U)) * 0x94d049bb133111ebU;
    return value ^ (value >> 31U);
}

__attribute__((constructor(101), no_stack_protector)) void set_stack_guard()
{
    LARGE_INTEGER counter{};
    (void)QueryPerformanceCounter(&counter);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const int on_stack = 0;
    std::uint64_t state = mixed(static_cast<std::uint64_t>(counter.QuadPart));
    for (const std::uint64_t source :
         {std::uint64_t{now.dwHighDateTime} << 32U | now.dwLowDateTime,
          std::uint64_t{GetCurrentProcessId()} << 32U | GetCurrentThreadId(),
          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&on_stack)),
          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&set_stack_guard))})
        state = mixed(state ^ source);
    state = mixed(state ^ system_random());
    if (processor_has_rdrand())
        state ^= processor_random();
    __stack_chk_guard = static_cast<std::uintptr_t>(state);
}

} // namespace
