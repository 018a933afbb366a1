// Measures a run of each program against baselines, side by side in one
// run: user-space instructions (callgrind), the minor page faults and peak
// resident memory of one run, and spawn-to-exit time as the median of
// per-round ratios.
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
#include <sstream>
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

// bare is built only where its system calls are known; elsewhere its path
// is empty and its row left out.
std::vector<command> all_commands()
{
    std::vector<command> found{
        {"febcheck", FEBCHECK_PATH},   {"febquick", FEBQUICK_PATH}, {"bare", BARE_PATH},
        {"floor", FLOOR_PATH},         {"true", "/bin/true"},       {"textbook", TEXTBOOK_PATH},
        {"iostreams", IOSTREAMS_PATH},
    };
    std::erase_if(found, [](const command& c) { return *c.path == '\0'; });
    return found;
}
const std::vector<command> commands = all_commands();
constexpr std::size_t measured = 2; // febcheck and febquick; the rest are baselines
constexpr const char* input_text = "2000 29\n";

// A time ratio's column, with the goal for our programs where there is one:
// at most `limit`, or below it when `strict`.
struct ratio_column {
    const char* baseline;
    std::optional<double> limit;
    bool strict;
};
constexpr std::array ratio_columns{
    ratio_column{"bare", std::nullopt, false}, ratio_column{"floor", 1.10, false},
    ratio_column{"true", 1.00, true},          ratio_column{"textbook", 1.00, true},
    ratio_column{"iostreams", 1.00, true},
};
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

// What the process holding `pid` has incurred so far: its minor page
// faults (the tenth field of its stat line, the eighth after the name) and
// its peak resident memory.
struct usage {
    long faults = -1;
    long peak_kib = -1;
};

usage read_usage(pid_t pid)
{
    usage found;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 8 && fields >> field; ++i)
        if (i == 7)
            found.faults = std::strtol(field.c_str(), nullptr, 10);
    std::ifstream status(proc + "/status");
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            found.peak_kib = std::strtol(line.c_str() + 6, nullptr, 10);
    return found;
}

// The page faults and peak memory of one run, from its exec to its exit,
// read from the process as it exits. The rusage of a spawned child would
// not do: it counts what the child did before its exec too, and its peak
// includes the spawning process's memory, which it shared until then.
usage run_usage(const command& program, const std::string& input)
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
    const long faults_before_exec = read_usage(pid).faults;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
    usage found;
    for (int signal = 0;; signal = WSTOPSIG(status)) {
        ptrace(PTRACE_CONT, pid, nullptr, signal);
        if (waitpid(pid, &status, 0) != pid)
            fail("waitpid");
        if (!WIFSTOPPED(status))
            break;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            found = read_usage(pid);
            found.faults -= faults_before_exec;
            status = 0; // the exit stop carries no signal to pass on
        }
    }
    return found;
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

template <class T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Where a run's fault-around windows fall moves with its random load
// address, so one run's faults can differ from the next by one or two:
// the median of a few runs is the figure a single run typically shows.
usage typical_usage(const command& program, const std::string& input)
{
    constexpr int runs = 9;
    std::vector<long> faults;
    std::vector<long> peaks;
    for (int run = 0; run < runs; ++run) {
        const usage used = run_usage(program, input);
        faults.push_back(used.faults);
        peaks.push_back(used.peak_kib);
    }
    return {median(faults), median(peaks)};
}

// The row of the command named `name`, if it was measured.
std::optional<std::size_t> index_of(const char* name)
{
    for (std::size_t i = 0; i < commands.size(); ++i)
        if (std::strcmp(commands[i].name, name) == 0)
            return i;
    return std::nullopt;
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
    std::vector<std::optional<long>> instructions;
    std::vector<usage> used;
    std::vector<std::vector<double>> seconds; // one a round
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

void print_header()
{
    std::printf("| program   | instructions | faults | time (us) | peak (KiB) |");
    for (const ratio_column& column : ratio_columns)
        if (index_of(column.baseline))
            std::printf(" / %-9s |", column.baseline);
    std::printf("\n|-----------|-------------:|-------:|----------:|-----------:|");
    for (const ratio_column& column : ratio_columns)
        if (index_of(column.baseline))
            std::printf("------------:|");
    std::printf("\n");
}

// Prints the table, marking with ! each figure of ours that misses its goal.
// Returns whether every goal is met.
bool print_table(const measurements& m)
{
    print_header();

    bool all_met = true;
    const auto mark = [&all_met](bool ours, bool met) {
        all_met = all_met && (!ours || met);
        return ours && !met ? "!" : " ";
    };
    const long floor_faults = m.used[*index_of("floor")].faults;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const bool ours = i < measured;
        const auto& count = m.instructions[i];
        const usage& used = m.used[i];
        std::printf("| %-9s | %12s%s| %6ld%s| %9.1f | %10ld%s|", commands[i].name,
                    count ? std::to_string(*count).c_str() : "n/a",
                    mark(ours, count && *count <= instruction_goal), used.faults,
                    mark(ours, used.faults >= 0 && used.faults <= floor_faults),
                    median(m.seconds[i]) * 1e6, used.peak_kib,
                    mark(ours, used.peak_kib > 0 && used.peak_kib <= memory_goal_kib));
        for (const ratio_column& column : ratio_columns) {
            const auto baseline = index_of(column.baseline);
            if (!baseline)
                continue;
            const double ratio = time_ratio(m, i, *baseline);
            const bool met =
                !column.limit || (column.strict ? ratio < *column.limit : ratio <= *column.limit);
            std::printf(" %11.3f%s|", ratio, mark(ours, met));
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
    m.seconds.resize(commands.size());
    for (const command& c : commands) {
        m.instructions.push_back(instructions(c, input, log));
        m.used.push_back(typical_usage(c, input));
    }
    // Round robin, each round starting one command later, so that drift in
    // the machine's speed falls on every command alike.
    for (long round = 0; round < rounds; ++round)
        for (std::size_t step = 0; step < commands.size(); ++step) {
            const std::size_t i = (step + static_cast<std::size_t>(round)) % commands.size();
            m.seconds[i].push_back(spawn({commands[i].path}, input.c_str()));
        }

    std::printf("%ld rounds of input \"2000 29\\n\" on %s\n", rounds, machine().c_str());
    std::printf("febcheck and febquick: the %s build\n\n", PROGRAMS_BUILD);
    const bool all_met = print_table(m);
    if (!index_of("bare"))
        std::printf("\nNo bare row: it is built for x86-64 and arm64 Linux only.\n");
    std::printf("\nGoals for febcheck and febquick: time");
    for (const ratio_column& column : ratio_columns)
        if (column.limit)
            std::printf(" %s %.2f x %s,", column.strict ? "below" : "at most", *column.limit,
                        column.baseline);
    std::printf(" page faults at most floor's, at most %ld instructions and %ld KiB: %s\n",
                instruction_goal, memory_goal_kib, all_met ? "all met" : "NOT ALL MET (marked !)");

    (void)std::remove(log.c_str());
    (void)std::remove(input.c_str());
    rmdir(directory);
    return 0;
}
