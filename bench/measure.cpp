#include "measure.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <spawn.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

void fail(const std::string& what)
{
    (void)std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(2);
}

namespace {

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

// Standard input for a run: the question in a file, or in a pipe that its
// writer has closed.
int open_input(const std::string& file, bool pipe)
{
    if (!pipe) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail("cannot open " + file);
        return fd;
    }
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0 ||
        write(ends[1], input_text.data(), input_text.size()) != std::ssize(input_text))
        fail("cannot fill a pipe");
    close(ends[1]);
    return ends[0];
}

} // namespace

run spawn(const std::vector<const char*>& argv, const std::string& input)
{
    const int fd = open_input(input, false);
    const run done = spawn(argv, fd);
    close(fd);
    return done;
}

// Stopped at each system call's entry and exit and at its exit, where its
// memory is read. Its private memory, the pages it wrote, repeats to the
// page; its peak resident memory, mostly pages of its file, moves with the
// page cache and is reported only. wait4's ru_maxrss would not do: a
// spawned child's counts the parent's memory shared until the exec, from
// approximate counters. A fixed load address keeps the pages it touches
// the same from run to run.
traced trace(const char* program, const std::string& input, bool pipe)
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
        execl(program, program, nullptr);
        _exit(127);
    }
    close(input_fd);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) // stopped by its exec
        fail(std::string("cannot trace ") + program);
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD) != 0)
        fail("ptrace(PTRACE_SETOPTIONS)");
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

namespace {

// Sent as a producer would send it; a program that stopped reading before
// the question would fail the writer.
const std::string long_input = std::string(long_input_mib << 20, ' ') + std::string(input_text);

} // namespace

double long_run(const char* program, bool socket)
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
    const run done = spawn({program}, ends[0]);
    close(ends[0]);
    int status = 0;
    if (waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(std::string("the writer for ") + program + " could not send the whole input");
    return done.seconds;
}

// Code, constants, data and zeroed data: unlike the file's size, the same
// with or without symbols, and counting buffers the file holds no bytes of.
long size_kib(const char* program)
{
    std::ifstream file(program, std::ios::binary);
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

long instructions(const char* program, const std::string& input, const std::string& log)
{
    const std::string log_option = "--log-file=" + log;
    spawn({VALGRIND_PATH, "--tool=callgrind", "--callgrind-out-file=/dev/null", log_option.c_str(),
           program},
          input);
    std::ifstream text(log);
    for (std::string line; std::getline(text, line);)
        if (const auto at = line.find("Collected :"); at != std::string::npos)
            return std::strtol(line.c_str() + at + 11, nullptr, 10);
    return -1;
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
