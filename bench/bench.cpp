// Measures a run of each program against baselines, side by side in one
// run: the user-space instructions of one answer (callgrind), its peak
// resident memory, and over ROUNDS rounds, each in a fresh random order,
// its spawn-to-exit time and minor page faults. hyperfine 1.15 and GNU
// time (weighed) do not serve: the first reads no page faults and no
// memory and runs each command's rounds together, the second times one run
// to a hundredth of a second.
//
// Usage: bench [ROUNDS [SEED]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The goals of one of our programs, all against the floor linked as it is
// (the peers are figures only: how they compare moves with the processor):
// its time at most `time_limit` x the floor's, its page faults no more
// than the floor's, and where given, its instructions and peak memory at
// most these.
struct goals {
    const char* floor;
    std::optional<long> instructions;
    std::optional<long> peak_kib;
};
// The release programs: static, position independent.
const goals static_goals{"floor", 62000, 800};
// The programs as the packages link them: dynamic, position independent.
const goals dynamic_goals{"floor-dyn", std::nullopt, std::nullopt};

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
    // What was measured:
    std::optional<long> instructions{};
    long peak_kib = -1;
    std::vector<double> seconds{}; // one a round
    std::vector<long> faults{};    // one a round
};

// bare is built only where its system calls are known; elsewhere its path
// is empty and its row left out.
std::vector<command> all_commands()
{
    std::vector<command> found{
        {"febcheck", FEBCHECK_PATH, &static_goals},
        {"febquick", FEBQUICK_PATH, &static_goals},
        {"febcheck-dyn", FEBCHECK_DYNAMIC_PATH, &dynamic_goals},
        {"febquick-dyn", FEBQUICK_DYNAMIC_PATH, &dynamic_goals},
        {"bare", BARE_PATH},
        {"floor", FLOOR_PATH},
        {"floor-dyn", FLOOR_DYNAMIC_PATH},
        {"floor-static", FLOOR_STATIC_PATH},
        {"true", "/bin/true"},
        {"textbook", TEXTBOOK_PATH},
        {"iostreams", IOSTREAMS_PATH},
    };
    std::erase_if(found, [](const command& c) { return *c.path == '\0'; });
    return found;
}
std::vector<command> commands = all_commands();
constexpr const char* input_text = "2000 29\n";

[[noreturn]] void fail(const std::string& what)
{
    (void)std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(2);
}

struct run {
    double seconds;
    long faults; // minor, from the spawn to the exit, the exec's own included
};

// Runs `argv` with standard input from `input` and output to /dev/null.
run spawn(const std::vector<const char*>& argv, const std::string& input)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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

// The peak resident memory of one run, read from the process as it exits.
// wait4's ru_maxrss would not do: a spawned child's counts the spawning
// process's memory, which it shared until its exec, and the kernel takes
// it from approximate counters, some 100 KiB low on a program this small.
long peak_kib(const command& program, const std::string& input)
{
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        if (dup2(open(input.c_str(), O_RDONLY), STDIN_FILENO) < 0 ||
            dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO) < 0 ||
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) < 0)
            _exit(127);
        execl(program.path, program.path, nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0); // stopped by its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    long peak = -1;
    for (int signal = 0;;) {
        ptrace(PTRACE_CONT, pid, nullptr, signal);
        if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
            return peak;
        signal = WSTOPSIG(status);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream text("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(text, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    peak = std::strtol(line.c_str() + 6, nullptr, 10);
            signal = 0; // the exit stop carries no signal to pass on
        }
    }
}

// User-space instructions of one run, as callgrind counts them.
std::optional<long> instructions(const command& program, const std::string& input,
                                 const std::string& log)
{
    const std::string log_option = "--log-file=" + log;
    spawn({VALGRIND_PATH, "--tool=callgrind", "--callgrind-out-file=/dev/null", log_option.c_str(),
           program.path},
          input);
    std::ifstream text(log);
    for (std::string line; std::getline(text, line);)
        if (const auto at = line.find("Collected :"); at != std::string::npos)
            return std::strtol(line.c_str() + at + 11, nullptr, 10);
    return std::nullopt;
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

// The median over rounds of the time of `m` over that of `b`.
double time_ratio(const command& m, const command& b)
{
    std::vector<double> ratios;
    for (std::size_t round = 0; round < m.seconds.size(); ++round)
        ratios.push_back(m.seconds[round] / b.seconds[round]);
    return median(ratios);
}

const command& floor_of(const goals& g)
{
    for (const command& c : commands)
        if (std::strcmp(c.name, g.floor) == 0)
            return c;
    fail(std::string("no row for ") + g.floor);
}

// Prints the table, marking with ! each figure of ours that misses its goal.
// Returns whether every goal is met.
bool print_table()
{
    std::printf("| program      | instructions | faults | time (us) | peak (KiB) |");
    for (const command& c : commands)
        if (c.goal == nullptr)
            std::printf(" / %-12s |", c.name);
    std::printf("\n|--------------|-------------:|-------:|----------:|-----------:|");
    for (const command& c : commands)
        if (c.goal == nullptr)
            std::printf("---------------:|");
    std::printf("\n");

    bool all_met = true;
    const auto mark = [&all_met](bool met) {
        all_met = all_met && met;
        return met ? " " : "!";
    };
    for (const command& m : commands) {
        const goals* g = m.goal;
        const command* floor = g != nullptr ? &floor_of(*g) : nullptr;
        const bool instructions_met = g == nullptr || !g->instructions ||
                                      (m.instructions && *m.instructions <= *g->instructions);
        const bool faults_met =
            g == nullptr || mean(m.faults) <= mean(floor->faults) + fault_tolerance;
        const bool peak_met =
            g == nullptr || !g->peak_kib || (m.peak_kib > 0 && m.peak_kib <= *g->peak_kib);
        std::printf("| %-12s | %12s%s| %6.1f%s| %9.1f | %10ld%s|", m.name,
                    m.instructions ? std::to_string(*m.instructions).c_str() : "n/a",
                    mark(instructions_met), mean(m.faults), mark(faults_met),
                    median(m.seconds) * 1e6, m.peak_kib, mark(peak_met));
        for (const command& b : commands) {
            if (b.goal != nullptr)
                continue;
            const double ratio = time_ratio(m, b);
            const bool met = &b != floor || ratio <= time_limit;
            std::printf(" %14.3f%s|", ratio, mark(met));
        }
        std::printf("\n");
    }
    return all_met;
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
    std::printf(": time at most %.2f x %s; page faults at most %s's (within %.1f)", time_limit,
                g.floor, g.floor, fault_tolerance);
    if (g.instructions)
        std::printf("; at most %ld instructions", *g.instructions);
    if (g.peak_kib)
        std::printf("; at most %ld KiB", *g.peak_kib);
    std::printf(".");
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
    std::ofstream(input) << input_text;

    for (command& c : commands) {
        c.instructions = instructions(c, input, log);
        std::vector<long> peaks(9); // a run's peak moves with its load address
        for (long& peak : peaks)
            peak = peak_kib(c, input);
        c.peak_kib = median(peaks);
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

    std::printf("%ld rounds of input \"2000 29\\n\" on %s\n", rounds, machine().c_str());
    std::printf("Each round in a fresh random order (seed %lu); faults: the mean over the rounds,\n"
                "from spawn to exit; time: the median; ratios: the median of the rounds' ratios.\n",
                seed);
    std::printf("febcheck and febquick: the %s build; -dyn: linked dynamically, as packaged\n\n",
                PROGRAMS_BUILD);
    const bool all_met = print_table();
    if (BARE_PATH[0] == '\0')
        std::printf("\nNo bare row: it is built for x86-64 and arm64 Linux only.\n");
    print_goals(static_goals);
    print_goals(dynamic_goals);
    std::printf("\n\n%s\n", all_met ? "All goals met." : "NOT ALL GOALS MET (marked !).");

    (void)std::remove(log.c_str());
    (void)std::remove(input.c_str());
    rmdir(directory);
    return 0;
}
