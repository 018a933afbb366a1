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

// The goals of one of our programs: its time at most `floor_limit` x that
// of `floor`, the floor linked as it is, and below 1.00 x each of `below`;
// its page faults at most the floor's; where given, its instructions and
// peak memory at most these.
struct goals {
    const char* floor;
    double floor_limit;
    std::vector<const char*> below;
    std::optional<long> instructions;
    std::optional<long> peak_kib;
};

// The release programs: static, position independent.
const goals static_goals{"floor", 1.10, {"true", "textbook", "iostreams"}, 62000, 800};
// The programs as the packages link them: dynamic, position independent.
const goals dynamic_goals{"floor-dyn", 1.05, {"textbook"}, std::nullopt, std::nullopt};

struct command {
    const char* name;
    const char* path;
    const goals* goal = nullptr; // ours have goals; the baselines have none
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
const std::vector<command> commands = all_commands();
constexpr const char* input_text = "2000 29\n";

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

// Every command but ours is a baseline, with a time ratio column.
bool is_baseline(const command& c)
{
    return c.goal == nullptr;
}

void print_header()
{
    std::printf("| program      | instructions | faults | time (us) | peak (KiB) |");
    for (const command& c : commands)
        if (is_baseline(c))
            std::printf(" / %-12s |", c.name);
    std::printf("\n|--------------|-------------:|-------:|----------:|-----------:|");
    for (const command& c : commands)
        if (is_baseline(c))
            std::printf("---------------:|");
    std::printf("\n");
}

// Whether `ratio`, the time of a program with goals `g` over that of
// `baseline`, meets them; true where they say nothing of that baseline.
bool ratio_met(const goals& g, const char* baseline, double ratio)
{
    if (std::strcmp(baseline, g.floor) == 0)
        return ratio <= g.floor_limit;
    for (const char* peer : g.below)
        if (std::strcmp(baseline, peer) == 0)
            return ratio < 1.00;
    return true;
}

// Prints the table, marking with ! each figure of ours that misses its goal.
// Returns whether every goal is met.
bool print_table(const measurements& m)
{
    print_header();

    bool all_met = true;
    const auto mark = [&all_met](const goals* g, bool met) {
        all_met = all_met && (g == nullptr || met);
        return g != nullptr && !met ? "!" : " ";
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const goals* g = commands[i].goal;
        const auto& count = m.instructions[i];
        const usage& used = m.used[i];
        const bool instructions_met =
            g == nullptr || !g->instructions || (count && *count <= *g->instructions);
        const bool faults_met =
            g == nullptr || (used.faults >= 0 && used.faults <= m.used[*index_of(g->floor)].faults);
        const bool peak_met =
            g == nullptr || !g->peak_kib || (used.peak_kib > 0 && used.peak_kib <= *g->peak_kib);
        std::printf("| %-12s | %12s%s| %6ld%s| %9.1f | %10ld%s|", commands[i].name,
                    count ? std::to_string(*count).c_str() : "n/a", mark(g, instructions_met),
                    used.faults, mark(g, faults_met), median(m.seconds[i]) * 1e6, used.peak_kib,
                    mark(g, peak_met));
        for (std::size_t b = 0; b < commands.size(); ++b) {
            if (!is_baseline(commands[b]))
                continue;
            const double ratio = time_ratio(m, i, b);
            std::printf(" %14.3f%s|", ratio,
                        mark(g, g == nullptr || ratio_met(*g, commands[b].name, ratio)));
        }
        std::printf("\n");
    }
    return all_met;
}

// The goals in words, after the names of the programs that have them.
void print_goals(const goals& g)
{
    std::printf("\n");
    const char* separator = "Goals for ";
    for (const command& c : commands)
        if (c.goal == &g) {
            std::printf("%s%s", separator, c.name);
            separator = ", ";
        }
    std::printf(": time at most %.2f x %s", g.floor_limit, g.floor);
    for (const char* peer : g.below)
        std::printf(", below 1.00 x %s", peer);
    std::printf("; page faults at most %s's", g.floor);
    if (g.instructions)
        std::printf("; at most %ld instructions", *g.instructions);
    if (g.peak_kib)
        std::printf("; at most %ld KiB", *g.peak_kib);
    std::printf(".");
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
    std::printf("febcheck and febquick: the %s build; -dyn: linked dynamically, as packaged\n\n",
                PROGRAMS_BUILD);
    const bool all_met = print_table(m);
    if (!index_of("bare"))
        std::printf("\nNo bare row: it is built for x86-64 and arm64 Linux only.\n");
    print_goals(static_goals);
    print_goals(dynamic_goals);
    std::printf("\n\n%s\n", all_met ? "All goals met." : "NOT ALL GOALS MET (marked !).");

    (void)std::remove(log.c_str());
    (void)std::remove(input.c_str());
    rmdir(directory);
    return 0;
}
