// Measures a run of each program against baselines, side by side in one
// run. Gated, as they repeat from run to run: the user-space instructions
// of one answer (callgrind), its private memory, the program's size and
// its system calls, with the question in a file and in a pipe. Reported:
// its peak resident memory, and over ROUNDS rounds, each in a fresh random
// order, its spawn-to-exit time and minor page faults. Exits with 1 when a
// gated goal is missed. hyperfine 1.15 and GNU time (weighed) do not serve:
// the first reads no page faults and no memory and runs each command's
// rounds together, the second times one run to a hundredth of a second.
//
// Usage: bench [ROUNDS [SEED]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <numeric>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The goals of one of our programs, all against the floor linked as it is
// (the peers are figures only). Gated, as they repeat from run to run: its
// instructions, private memory, size and system calls, each at most the
// floor's and an allowance for what the program adds, which holds where
// the floor's own figures move with the machine, its C library and the
// environment (its instructions from 30k to 54k with the environment's
// size). Reported: its time at most `time_limit` x the floor's, its page
// faults no more than the floor's.
struct goals {
    const char* floor;
    std::optional<long> instructions;
    std::optional<long> private_kib;
    std::optional<long> size_kib;
    std::optional<long> file_calls; // system calls, the question in a file
    std::optional<long> pipe_calls; // in a pipe
};
// The allowances, from what the programs add as measured with the
// environment empty, as the shell and ctest give it, and 20 KB larger:
// - instructions: 633 to 653 static; 700 leaves room for those and a small
//   change. Dynamic, 7k with libstdc++ and 11k with libc++, mostly the
//   dynamic loader's, which turn on the libraries loaded: not gated.
// - private memory: 4 KiB; 12 leaves a page for where the environment puts
//   the stack's end, and one for a small change.
// - size: 67 to 69 KiB, 64 of it the input buffer; 73 is a page above.
// - system calls, exact: an fstat to find the input's kind; with a file an
//   lseek to give back what was read past the day; with a pipe a pipe2 for
//   the copy it is looked at through, a tee, a read of the copy and one
//   that takes the question, where the floor reads once.
// The release programs: static, position independent.
const goals static_goals{"floor", 700, 12, 73, 2, 4};
// The programs as the packages link them: dynamic, position independent.
const goals dynamic_goals{"floor-dyn", std::nullopt, 12, 73, 2, 4};
// febcheck and febquick as this build links them.
const goals& programs_goals = PROGRAMS_STATIC ? static_goals : dynamic_goals;

// The programs add about 1% to the floor's instructions (static) or 3%
// (dynamic) and no page fault, which their time barely shows: in nine runs
// of the benchmark at 2000 rounds, with the two cores' load from 1 to 10,
// the four ratios lay between 0.97 and 1.04, a deviation of 0.013 about
// 1.007. The limit is over three of those above.
constexpr double time_limit = 1.05;

// A run's page faults move by one or two with where its random load
// address puts the fault-around windows (a deviation of 0.6 to 1.2 over a
// run, at most 0.03 over the mean of 2000), and a program a few hundred
// bytes larger than the floor crosses a window's edge a little more often
// (its mean 0.1 higher). An added page would add a whole fault to every
// run: half of one tells the two apart.
constexpr double fault_tolerance = 0.5;

struct command {
    const char* name;
    const char* path;
    const goals* goal = nullptr; // ours have goals; the baselines have none
    bool answers = true;         // reads the question; the floors and true do not
    // What was measured, -1 where it could not be:
    long instructions = -1;
    long private_kib = -1;
    long size_kib = -1;
    long file_calls = -1;
    long pipe_calls = -1;
    long peak_kib = -1;
    std::vector<double> seconds{};             // one a round
    std::vector<long> faults{};                // one a round
    std::vector<double> long_pipe_seconds{};   // one a round of the long input
    std::vector<double> long_socket_seconds{}; // likewise
};

// bare is built only where its system calls are known; elsewhere its path
// is empty and its row left out.
std::vector<command> all_commands()
{
    std::vector<command> found{
        {"febcheck", FEBCHECK_PATH, &programs_goals},
        {"febquick", FEBQUICK_PATH, &programs_goals},
        {"febcheck-dyn", FEBCHECK_DYNAMIC_PATH, &dynamic_goals},
        {"febquick-dyn", FEBQUICK_DYNAMIC_PATH, &dynamic_goals},
        {"bare", BARE_PATH, nullptr, false},
        {"floor", FLOOR_PATH, nullptr, false},
        {"floor-dyn", FLOOR_DYNAMIC_PATH, nullptr, false},
        {"floor-static", FLOOR_STATIC_PATH, nullptr, false},
        {"true", "/bin/true", nullptr, false},
        {"textbook", TEXTBOOK_PATH},
        {"iostreams", IOSTREAMS_PATH},
    };
    std::erase_if(found, [](const command& c) { return *c.path == '\0'; });
    return found;
}
std::vector<command> commands = all_commands();
constexpr std::string_view input_text = "2000 29\n";

[[noreturn]] void fail(const std::string& what)
{
    (void)std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(2);
}

struct run {
    double seconds;
    long faults; // minor, from the spawn to the exit, the exec's own included
};

// Runs `argv` with standard input from `input_fd` and output to /dev/null.
run spawn(const std::vector<const char*>& argv, int input_fd)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0 ||
        posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO) != 0 ||
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0)
        fail("cannot arrange a run's streams");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const char* word : argv)
        args.push_back(const_cast<char*>(word));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        fail(std::string("cannot start ") + args[0]);
    int status = 0;
    rusage used{};
    if (wait4(pid, &status, 0, &used) != pid)
        fail("wait4");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(std::string(args[0]) + " did not exit with status 0");
    return {elapsed.count(), used.ru_minflt};
}

// Runs `argv` with standard input from the file `input`.
run spawn(const std::vector<const char*>& argv, const std::string& input)
{
    const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open " + input);
    const run done = spawn(argv, fd);
    close(fd);
    return done;
}

// Standard input for a run: the question in a file, or in a pipe that its
// writer has closed.
int open_input(const std::string& file, bool pipe)
{
    if (!pipe)
        return open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0 ||
        write(ends[1], input_text.data(), input_text.size()) != std::ssize(input_text))
        fail("cannot fill a pipe");
    close(ends[1]);
    return ends[0];
}

struct traced {
    long calls = -1;
    long private_kib = -1;
    long peak_kib = -1;
};

// A run under ptrace, stopped at each system call's entry and exit and at
// its own exit, where its memory is read. Its private memory, the pages it
// wrote (data, stack, heap), is its most for a program that gives none
// back, and repeats to the page. Its peak resident memory, mostly pages of
// its file, does not: it follows how much of each window that the kernel
// maps around a fault in a file is in the page cache, and in what size of
// folios (a program's from 644 to 692 KiB once its file was dropped from
// the cache and read back). wait4's ru_maxrss would not do for the peak: a
// spawned child's counts the spawning process's memory, which it shared
// until its exec, and the kernel takes it from approximate counters, some
// 100 KiB low on a program this small. The run is loaded at a fixed
// address, as a random one moves the stack's and heap's pages and the
// windows.
traced trace(const command& program, const std::string& input, bool pipe)
{
    const int input_fd = open_input(input, pipe);
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        if (dup2(input_fd, STDIN_FILENO) < 0 ||
            dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO) < 0 ||
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) < 0 || personality(ADDR_NO_RANDOMIZE) < 0)
            _exit(127);
        execl(program.path, program.path, nullptr);
        _exit(127);
    }
    close(input_fd);
    int status = 0;
    waitpid(pid, &status, 0); // stopped by its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD);
    traced found;
    long stops = 0; // two a system call, but for the last: exit_group does not return
    for (int signal = 0;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
        if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
            return found;
        signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) { // a system call's stop, as TRACESYSGOOD marks it
            ++stops;
            signal = 0;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream text("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(text, line);)
                if (line.rfind("RssAnon:", 0) == 0)
                    found.private_kib = std::strtol(line.c_str() + 8, nullptr, 10);
                else if (line.rfind("VmHWM:", 0) == 0)
                    found.peak_kib = std::strtol(line.c_str() + 6, nullptr, 10);
            found.calls = (stops + 1) / 2;
            signal = 0; // the exit stop carries no signal to pass on
        }
    }
}

// A long input: blanks, then the question, sent through a pipe or a
// stream socket by a writer of its own, as a producer would send it. A
// program that stopped reading before the question would fail the writer.
const std::string long_input = std::string(std::size_t{10} << 20, ' ') + std::string(input_text);

// The time of one run of `program` given `long_input` through a pipe, or a
// socket where `socket`.
double long_run(const command& program, bool socket)
{
    int ends[2] = {-1, -1};
    const int made =
        socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : pipe2(ends, O_CLOEXEC);
    if (made != 0)
        fail("cannot make a pipe or a socket");
    const pid_t writer = fork();
    if (writer < 0)
        fail("fork");
    if (writer == 0) {
        close(ends[0]);
        std::string_view rest = long_input;
        while (!rest.empty()) {
            const ssize_t n = write(ends[1], rest.data(), rest.size());
            if (n <= 0)
                _exit(1);
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        _exit(0);
    }
    close(ends[1]);
    const run done = spawn({program.path}, ends[0]);
    close(ends[0]);
    int status = 0;
    if (waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(std::string("the writer for ") + program.name + " could not send the whole input");
    return done.seconds;
}

// The bytes that the program's loadable segments take once mapped, in KiB:
// code, constants, data and zeroed data. Unlike the file's size, it is the
// same whether the file keeps its symbols or not, and it counts the
// buffers that the file holds no bytes for.
long size_kib(const command& program)
{
    std::ifstream file(program.path, std::ios::binary);
    ElfW(Ehdr) header{};
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    unsigned long bytes = 0;
    for (std::size_t i = 0; file && i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
        file.read(reinterpret_cast<char*>(&segment), sizeof segment);
        if (segment.p_type == PT_LOAD)
            bytes += segment.p_memsz;
    }
    return file ? static_cast<long>((bytes + 1023) / 1024) : -1;
}

// User-space instructions of one run, as callgrind counts them.
long instructions(const command& program, const std::string& input, const std::string& log)
{
    const std::string log_option = "--log-file=" + log;
    spawn({VALGRIND_PATH, "--tool=callgrind", "--callgrind-out-file=/dev/null", log_option.c_str(),
           program.path},
          input);
    std::ifstream text(log);
    for (std::string line; std::getline(text, line);)
        if (const auto at = line.find("Collected :"); at != std::string::npos)
            return std::strtol(line.c_str() + at + 11, nullptr, 10);
    return -1;
}

template <class T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mean(const std::vector<long>& values)
{
    return static_cast<double>(std::accumulate(values.begin(), values.end(), 0L)) /
           static_cast<double>(values.size());
}

// The median over rounds of the times `m` over the times `b`.
double time_ratio(const std::vector<double>& m, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t round = 0; round < m.size(); ++round)
        ratios.push_back(m[round] / b[round]);
    return median(ratios);
}

const command& floor_of(const goals& g)
{
    for (const command& c : commands)
        if (std::strcmp(c.name, g.floor) == 0)
            return c;
    fail(std::string("no row for ") + g.floor);
}

// Whether our figure is at most the floor's and the allowance, or where
// `exact` just that, both measured; met where there is no allowance.
bool within(long ours, long floors, std::optional<long> allowance, bool exact = false)
{
    if (!allowance)
        return true;
    const long goal = floors + *allowance;
    return ours >= 0 && floors >= 0 && (exact ? ours == goal : ours <= goal);
}

// Prints the table, marking with ! each figure of ours that misses a gated
// goal, and with ~ each that misses a reported one. Returns whether every
// gated goal is met.
bool print_table()
{
    std::printf("| program      | instructions | private (KiB) | size (KiB) | calls: file | pipe | "
                "peak (KiB) | faults | time (us) |");
    for (const command& c : commands)
        if (c.goal == nullptr)
            std::printf(" / %-12s |", c.name);
    std::printf(
        "\n|--------------|-------------:|--------------:|-----------:|------------:|-----:|"
        "-----------:|-------:|----------:|");
    for (const command& c : commands)
        if (c.goal == nullptr)
            std::printf("---------------:|");
    std::printf("\n");

    bool all_met = true;
    const auto report = [](bool met) { return met ? " " : "~"; };
    for (const command& m : commands) {
        const goals* g = m.goal;
        const command& floor = g != nullptr ? floor_of(*g) : m;
        const goals goal = g != nullptr ? *g : goals{};
        const auto gate = [&](long command::*figure, std::optional<long> goals::*allowance,
                              bool exact = false) {
            const bool met = within(m.*figure, floor.*figure, goal.*allowance, exact);
            all_met = all_met && met;
            return met ? " " : "!";
        };
        const bool faults_met =
            g == nullptr || mean(m.faults) <= mean(floor.faults) + fault_tolerance;
        std::printf(
            "| %-12s | %12ld%s| %13ld%s| %10ld%s| %11ld%s| %4ld%s| %10ld | %6.1f%s| %9.1f |",
            m.name, m.instructions, gate(&command::instructions, &goals::instructions),
            m.private_kib, gate(&command::private_kib, &goals::private_kib), m.size_kib,
            gate(&command::size_kib, &goals::size_kib), m.file_calls,
            gate(&command::file_calls, &goals::file_calls, true), m.pipe_calls,
            gate(&command::pipe_calls, &goals::pipe_calls, true), m.peak_kib, mean(m.faults),
            report(faults_met), median(m.seconds) * 1e6);
        for (const command& b : commands) {
            if (b.goal != nullptr)
                continue;
            const double ratio = time_ratio(m.seconds, b.seconds);
            const bool met = &b != &floor || ratio <= time_limit;
            std::printf(" %14.3f%s|", ratio, report(met));
        }
        std::printf("\n");
    }
    return all_met;
}

// The programs given the long input lose no more than this to the
// textbook program, which reads it in blocks.
constexpr double long_input_limit = 2.0;

// Prints the long input's table, marking with ~ each of our ratios to the
// textbook program that misses `long_input_limit`.
void print_long_table(long rounds)
{
    const command* textbook = nullptr;
    for (const command& c : commands)
        if (std::strcmp(c.name, "textbook") == 0)
            textbook = &c;
    if (textbook == nullptr)
        fail("no row for textbook");
    std::printf("\n%ld rounds of %zu MiB of blanks, then the question, sent by a writer through a\n"
                "pipe and through a stream socket; time: the median; ratios: to textbook's, the\n"
                "median of the rounds' ratios. Reported: ours at most %.1f x textbook's.\n\n",
                rounds, long_input.size() >> 20, long_input_limit);
    std::printf("| program      | pipe (ms) | / textbook | socket (ms) | / textbook |\n"
                "|--------------|----------:|-----------:|------------:|-----------:|\n");
    for (const command& m : commands) {
        if (!m.answers)
            continue;
        const double pipe = time_ratio(m.long_pipe_seconds, textbook->long_pipe_seconds);
        const double socket = time_ratio(m.long_socket_seconds, textbook->long_socket_seconds);
        const auto report = [&](double ratio) {
            return m.goal != nullptr && ratio > long_input_limit ? "~" : " ";
        };
        std::printf("| %-12s | %9.2f | %10.3f%s| %11.2f | %10.3f%s|\n", m.name,
                    median(m.long_pipe_seconds) * 1e3, pipe, report(pipe),
                    median(m.long_socket_seconds) * 1e3, socket, report(socket));
    }
}

// The goals in words, after the names of the programs that have them.
void print_goals(const goals& g)
{
    const char* separator = "\nGoals for ";
    for (const command& c : commands)
        if (c.goal == &g) {
            std::printf("%s%s", separator, c.name);
            separator = ", ";
        }
    if (*separator == '\n')
        return; // no program has them in this build
    std::printf(". Gated: at most %s's figures plus", g.floor);
    if (g.instructions)
        std::printf(" %ld instructions,", *g.instructions);
    if (g.private_kib)
        std::printf(" %ld KiB of private memory,", *g.private_kib);
    if (g.size_kib)
        std::printf(" %ld KiB of size,", *g.size_kib);
    std::printf(" and exactly %s's plus %ld system calls with the question in a file and %ld in a"
                " pipe. Reported: time"
                " at most %.2f x %s's; page faults at most %s's (within %.1f).",
                g.floor, *g.file_calls, *g.pipe_calls, time_limit, g.floor, g.floor,
                fault_tolerance);
}

std::string machine()
{
    utsname names{};
    uname(&names);
    std::string model = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    return std::string(names.sysname) + ' ' + names.release + ' ' + names.machine + ", " + model +
           ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

} // namespace

int main(int argc, char** argv)
{
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000;
    const unsigned long seed =
        argc > 2 ? std::strtoul(argv[2], nullptr, 10) : std::random_device{}();
    if (rounds < 1 || argc > 3)
        fail("usage: bench [ROUNDS [SEED]]");
    char directory[] = "/tmp/bench.XXXXXX";
    if (mkdtemp(directory) == nullptr)
        fail("cannot make a directory in /tmp");
    const std::string input = std::string(directory) + "/input";
    const std::string log = std::string(directory) + "/callgrind.log";
    if (!(std::ofstream(input) << input_text))
        fail("cannot write " + input);

    for (command& c : commands) {
        c.instructions = instructions(c, input, log);
        c.size_kib = size_kib(c);
        const traced on_file = trace(c, input, false);
        c.private_kib = on_file.private_kib;
        c.peak_kib = on_file.peak_kib;
        c.file_calls = on_file.calls;
        c.pipe_calls = trace(c, input, true).calls;
    }
    // Each round in a fresh order, so that no command always follows the
    // same one, whose traces in the caches and the kernel it would inherit.
    std::mt19937_64 generator(seed);
    std::vector<std::size_t> order(commands.size());
    std::iota(order.begin(), order.end(), 0);
    for (long round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), generator);
        for (const std::size_t i : order) {
            const run done = spawn({commands[i].path}, input);
            commands[i].seconds.push_back(done.seconds);
            commands[i].faults.push_back(done.faults);
        }
    }

    // The long input in fewer rounds: each takes thousands of the short's.
    const long long_rounds = std::max(1L, rounds / 100);
    for (long round = 0; round < long_rounds; ++round) {
        std::shuffle(order.begin(), order.end(), generator);
        for (const std::size_t i : order)
            if (commands[i].answers) {
                commands[i].long_pipe_seconds.push_back(long_run(commands[i], false));
                commands[i].long_socket_seconds.push_back(long_run(commands[i], true));
            }
    }

    std::printf("%ld rounds of input \"2000 29\\n\" on %s\n", rounds, machine().c_str());
    std::printf("Each round in a fresh random order (seed %lu); faults: the mean over the rounds,\n"
                "from spawn to exit; time: the median; ratios: the median of the rounds' ratios.\n"
                "Private memory (written pages), peak and system calls: one traced run each, at a\n"
                "fixed load address; system calls with the question in a file and in a pipe.\n",
                seed);
    std::printf("febcheck and febquick: the %s build; -dyn: linked dynamically, as packaged\n\n",
                PROGRAMS_BUILD);
    const bool all_met = print_table();
    if (BARE_PATH[0] == '\0')
        std::printf("\nNo bare row: it is built for x86-64 and arm64 Linux only.\n");
    print_goals(static_goals);
    print_goals(dynamic_goals);
    print_long_table(long_rounds);
    std::printf("\n\n%s\n", all_met ? "All gated goals met." : "GATED GOALS MISSED (marked !).");

    (void)std::remove(log.c_str());
    (void)std::remove(input.c_str());
    rmdir(directory);
    return all_met ? 0 : 1;
}
