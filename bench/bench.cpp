// Measures a run of each program against baselines, side by side in one
// run: user-space instructions (callgrind), spawn-to-exit time as the median
// of per-round ratios, and peak resident memory.
//
// Usage: bench [ROUNDS]
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct command {
    const char* name;
    const char* path;
};

const std::array commands{
    command{"febcheck", FEBCHECK_PATH}, command{"febquick", FEBQUICK_PATH},
    command{"floor", FLOOR_PATH},       command{"true", "/bin/true"},
    command{"textbook", TEXTBOOK_PATH}, command{"iostreams", IOSTREAMS_PATH},
};
constexpr std::size_t measured = 2; // febcheck and febquick; the rest are baselines
constexpr const char* input_text = "2000 29\n";

struct goal {
    const char* baseline;
    double most;
};
constexpr std::array time_goals{goal{"floor", 1.15}, goal{"true", 0.75}, goal{"textbook", 0.65},
                                goal{"iostreams", 0.28}};
constexpr long instruction_goal = 62000;
constexpr long memory_goal_kib = 800;

[[noreturn]] void fail(const std::string& what)
{
    (void)std::fprintf(stderr, "bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

// Runs `argv` with standard input from `input` and output to /dev/null;
// returns the seconds from spawn to exit.
double spawn(const std::vector<const char*>& argv, const char* input)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const char* word : argv)
        args.push_back(const_cast<char*>(word));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    errno = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    if (errno != 0)
        fail(std::string("cannot start ") + args[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        fail("waitpid");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        errno = 0;
        fail(std::string(args[0]) + " did not exit with status 0");
    }
    return elapsed.count();
}

// Peak resident memory of one run, read from the process as it exits. The
// rusage of a spawned child would not do: it counts the spawning process's
// memory too, which the child shared until its exec.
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
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
    long peak = -1;
    for (int signal = 0;; signal = WSTOPSIG(status)) {
        ptrace(PTRACE_CONT, pid, nullptr, signal);
        if (waitpid(pid, &status, 0) != pid)
            fail("waitpid");
        if (!WIFSTOPPED(status))
            break;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(proc, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    peak = std::strtol(line.c_str() + 6, nullptr, 10);
            status = 0; // the exit stop carries no signal to pass on
        }
    }
    return peak;
}

// User-space instructions of one run, as callgrind counts them.
std::optional<long> instructions(const command& program, const std::string& input,
                                 const std::string& log)
{
    const std::string log_option = "--log-file=" + log;
    spawn({"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
           log_option.c_str(), program.path},
          input.c_str());
    std::ifstream text(log);
    for (std::string line; std::getline(text, line);)
        if (const auto at = line.find("Collected :"); at != std::string::npos)
            return std::strtol(line.c_str() + at + 11, nullptr, 10);
    return std::nullopt;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t index_of(const char* name)
{
    return static_cast<std::size_t>(
        std::find_if(commands.begin(), commands.end(),
                     [name](const command& c) { return std::strcmp(c.name, name) == 0; }) -
        commands.begin());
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

struct measurements {
    std::array<std::optional<long>, commands.size()> instructions;
    std::array<long, commands.size()> peak_kib;
    std::array<std::vector<double>, commands.size()> seconds; // one a round
};

// The median over rounds of the time of command `i` over that of `b`.
double time_ratio(const measurements& m, std::size_t i, std::size_t b)
{
    std::vector<double> ratios;
    ratios.reserve(m.seconds[i].size());
    for (std::size_t round = 0; round < m.seconds[i].size(); ++round)
        ratios.push_back(m.seconds[i][round] / m.seconds[b][round]);
    return median(ratios);
}

// Prints the table, marking with ! each figure of ours that misses its goal.
// Returns whether every goal is met.
bool print_table(const measurements& m)
{
    std::printf("| program   | instructions | time (us) | peak (KiB) |");
    for (const goal& g : time_goals)
        std::printf(" / %-9s |", g.baseline);
    std::printf("\n|-----------|-------------:|----------:|-----------:|");
    for (std::size_t i = 0; i < time_goals.size(); ++i)
        std::printf("------------:|");
    std::printf("\n");

    bool all_met = true;
    const auto mark = [&all_met](bool ours, bool met) {
        all_met = all_met && (!ours || met);
        return ours && !met ? "!" : " ";
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const bool ours = i < measured;
        const auto& count = m.instructions[i];
        std::printf("| %-9s | %11s%s| %9.1f | %9ld%s|", commands[i].name,
                    count ? std::to_string(*count).c_str() : "n/a",
                    mark(ours, count && *count <= instruction_goal), median(m.seconds[i]) * 1e6,
                    m.peak_kib[i],
                    mark(ours, m.peak_kib[i] > 0 && m.peak_kib[i] <= memory_goal_kib));
        for (const goal& g : time_goals) {
            const double ratio = time_ratio(m, i, index_of(g.baseline));
            std::printf(" %11.3f%s|", ratio, mark(ours, ratio <= g.most));
        }
        std::printf("\n");
    }
    return all_met;
}

} // namespace

int main(int argc, char** argv)
{
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000;
    if (rounds < 1) {
        (void)std::fprintf(stderr, "usage: bench [ROUNDS]\n");
        return 2;
    }
    char directory[] = "/tmp/bench.XXXXXX";
    if (mkdtemp(directory) == nullptr)
        fail("mkdtemp");
    const std::string input = std::string(directory) + "/input";
    const std::string log = std::string(directory) + "/callgrind.log";
    std::ofstream(input) << input_text;

    measurements m;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        m.instructions[i] = instructions(commands[i], input, log);
        m.peak_kib[i] = peak_kib(commands[i], input);
    }
    // Round robin, each round starting one command later, so that drift in
    // the machine's speed falls on every command alike.
    for (long round = 0; round < rounds; ++round)
        for (std::size_t step = 0; step < commands.size(); ++step) {
            const std::size_t i = (step + static_cast<std::size_t>(round)) % commands.size();
            m.seconds[i].push_back(spawn({commands[i].path}, input.c_str()));
        }

    std::printf("%ld rounds of input \"2000 29\\n\" on %s\n\n", rounds, machine().c_str());
    const bool all_met = print_table(m);
    std::printf("\nGoals for febcheck and febquick: time at most");
    for (const goal& g : time_goals)
        std::printf(" %.2f x %s,", g.most, g.baseline);
    std::printf(" at most %ld instructions and %ld KiB: %s\n", instruction_goal, memory_goal_kib,
                all_met ? "all met" : "NOT ALL MET (marked !)");

    (void)std::remove(log.c_str());
    (void)std::remove(input.c_str());
    rmdir(directory);
    return 0;
}
