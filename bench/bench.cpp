// Measures each program against baselines, side by side in one run, and
// gates it on the figures that repeat from run to run (`goals` says which).
// Exits with 1 when a gated goal is missed, or when the gate would let the
// textbook program through, and 2 when it cannot measure. hyperfine and GNU
// time do not serve: the first reads no page faults or memory, the second
// times a run to a hundredth of a second.
//
// Usage: bench [ROUNDS [SEED]]
#include "measure.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The goals of one of our programs against a floor linked as it is (the
// other baselines are figures only). Gated, as they repeat from run to
// run: its instructions, private memory, size and system calls, each at
// most the floor's and an allowance for what the program adds, which holds
// where the floor's own figures move with the machine, its C library and
// the environment. Reported: its time at most `time_limit` x the floor's
// and its page faults within `fault_tolerance` of the floor's, and with the
// long input, its time at most `long_input_limit` x the textbook program's.
struct goals {
    const char* floor;
    std::optional<long> instructions;
    std::optional<long> private_kib;
    std::optional<long> size_kib;
    std::optional<long> file_calls; // system calls, the question in a file
    std::optional<long> pipe_calls; // in a pipe
};
// What the programs add, with room for a small change. Instructions are
// not gated dynamic: the dynamic loader's share turns on the libraries
// loaded. Private memory: a page for where the environment puts the
// stack's end, one for a change. Size: the input buffer and a page. System
// calls, exact: an fstat to find the input's kind; with a file an lseek to
// give back what was read past the day; with a pipe a pipe2 for the copy
// it is looked at through, a tee, a read of the copy and one that takes
// the question, where the floor reads once.
// The release programs: static, position independent.
const goals static_goals{"floor", 700, 12, 73, 2, 4};
// The programs as the packages link them: dynamic, position independent.
const goals dynamic_goals{"floor-dyn", std::nullopt, 12, 73, 2, 4};
// febcheck and febquick as this build links them.
const goals& programs_goals = PROGRAMS_STATIC ? static_goals : dynamic_goals;

// Over three deviations of the time ratio's spread above 1.
constexpr double time_limit = 1.05;
// Half of the whole fault a page added would cost every run, above the
// spread of where the load address puts the fault-around windows.
constexpr double fault_tolerance = 0.5;
// The textbook program reads the long input in blocks.
constexpr double long_input_limit = 2.0;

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

const command& row(const char* name)
{
    for (const command& c : commands)
        if (std::strcmp(c.name, name) == 0)
            return c;
    fail(std::string("no row for ") + name);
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

// Which of `m`'s gated figures meet the goals `g`, against its floor's.
struct verdict {
    bool instructions;
    bool private_kib;
    bool size_kib;
    bool file_calls;
    bool pipe_calls;
    [[nodiscard]] bool all() const
    {
        return instructions && private_kib && size_kib && file_calls && pipe_calls;
    }
};

verdict gate(const command& m, const goals& g)
{
    const command& floor = row(g.floor);
    return {within(m.instructions, floor.instructions, g.instructions),
            within(m.private_kib, floor.private_kib, g.private_kib),
            within(m.size_kib, floor.size_kib, g.size_kib),
            within(m.file_calls, floor.file_calls, g.file_calls, true),
            within(m.pipe_calls, floor.pipe_calls, g.pipe_calls, true)};
}

// The gate shown able to fail: the textbook program, which loads the C
// library and reads with scanf, held to the release programs' goals, must
// miss each figure it pays for (its size, a dynamic program's, is small).
bool gate_refuses_textbook()
{
    const verdict textbook = gate(row("textbook"), static_goals);
    return !textbook.instructions && !textbook.private_kib && !textbook.file_calls &&
           !textbook.pipe_calls;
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
    const auto mark = [](bool met) { return met ? " " : "!"; };
    for (const command& m : commands) {
        const goals* g = m.goal;
        const command& floor = g != nullptr ? row(g->floor) : m;
        const verdict met = g != nullptr ? gate(m, *g) : verdict{true, true, true, true, true};
        all_met = all_met && met.all();
        const bool faults_met =
            g == nullptr || mean(m.faults) <= mean(floor.faults) + fault_tolerance;
        std::printf(
            "| %-12s | %12ld%s| %13ld%s| %10ld%s| %11ld%s| %4ld%s| %10ld | %6.1f%s| %9.1f |",
            m.name, m.instructions, mark(met.instructions), m.private_kib, mark(met.private_kib),
            m.size_kib, mark(met.size_kib), m.file_calls, mark(met.file_calls), m.pipe_calls,
            mark(met.pipe_calls), m.peak_kib, mean(m.faults), report(faults_met),
            median(m.seconds) * 1e6);
        for (const command& b : commands) {
            if (b.goal != nullptr)
                continue;
            const double ratio = time_ratio(m.seconds, b.seconds);
            const bool ratio_met = &b != &floor || ratio <= time_limit;
            std::printf(" %14.3f%s|", ratio, report(ratio_met));
        }
        std::printf("\n");
    }
    return all_met;
}

// Prints the long input's table, marking with ~ each of our ratios to the
// textbook program that misses `long_input_limit`.
void print_long_table(long rounds)
{
    const command& textbook = row("textbook");
    std::printf("\n%ld rounds of %zu MiB of blanks, then the question, sent by a writer through a\n"
                "pipe and through a stream socket; time: the median; ratios: to textbook's, the\n"
                "median of the rounds' ratios. Reported: ours at most %.1f x textbook's.\n\n",
                rounds, long_input_mib, long_input_limit);
    std::printf("| program      | pipe (ms) | / textbook | socket (ms) | / textbook |\n"
                "|--------------|----------:|-----------:|------------:|-----------:|\n");
    for (const command& m : commands) {
        if (!m.answers)
            continue;
        const double pipe = time_ratio(m.long_pipe_seconds, textbook.long_pipe_seconds);
        const double socket = time_ratio(m.long_socket_seconds, textbook.long_socket_seconds);
        const auto report = [&](double ratio) {
            return m.goal != nullptr && ratio > long_input_limit ? "~" : " ";
        };
        std::printf("| %-12s | %9.2f | %10.3f%s| %11.2f | %10.3f%s|\n", m.name,
                    median(m.long_pipe_seconds) * 1e3, pipe, report(pipe),
                    median(m.long_socket_seconds) * 1e3, socket, report(socket));
    }
}

// The goals' figures, after the names of the programs that have them.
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
    std::printf(" against %s: at most its figures plus", g.floor);
    if (g.instructions)
        std::printf(" %ld instructions,", *g.instructions);
    if (g.private_kib)
        std::printf(" %ld KiB of private memory,", *g.private_kib);
    if (g.size_kib)
        std::printf(" %ld KiB of size,", *g.size_kib);
    std::printf(" and exactly its system calls plus %ld with the question in a file and %ld in a"
                " pipe (gated); time at most %.2f x its, page faults within %.1f of its"
                " (reported).",
                *g.file_calls, *g.pipe_calls, time_limit, fault_tolerance);
}

// The text as C would write it, a newline as \n.
std::string shown(std::string_view text)
{
    std::string escaped;
    for (const char c : text)
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return escaped;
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
        c.instructions = instructions(c.path, input, log);
        c.size_kib = size_kib(c.path);
        const traced on_file = trace(c.path, input, false);
        c.private_kib = on_file.private_kib;
        c.peak_kib = on_file.peak_kib;
        c.file_calls = on_file.calls;
        c.pipe_calls = trace(c.path, input, true).calls;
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
                commands[i].long_pipe_seconds.push_back(long_run(commands[i].path, false));
                commands[i].long_socket_seconds.push_back(long_run(commands[i].path, true));
            }
    }

    std::printf("%ld rounds of input \"%s\" on %s\n", rounds, shown(input_text).c_str(),
                machine().c_str());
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
    const bool can_fail = gate_refuses_textbook();
    std::printf("%s\n", can_fail
                            ? "The gate refuses the textbook program held to floor's goals."
                            : "THE GATE WOULD PASS THE TEXTBOOK PROGRAM held to floor's goals.");

    (void)std::remove(log.c_str());
    (void)std::remove(input.c_str());
    rmdir(directory);
    return all_met && can_fail ? 0 : 1;
}
