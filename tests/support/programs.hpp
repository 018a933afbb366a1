// The programs under test, how to start them, and the check that one
// answered as expected.
#pragma once

#include "support/run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

inline const std::string febcheck = FEBCHECK_PATH;
inline const std::string febquick = FEBQUICK_PATH;

// The programs are Windows programs, run here under an emulator.
inline constexpr bool windows_programs = TARGET_WINDOWS;

// The words that start a program built for another machine (an emulator
// and its options), or none; given joined by tabs.
inline const std::vector<std::string> launcher = [] {
    std::vector<std::string> words;
    std::istringstream joined(LAUNCHER);
    for (std::string word; std::getline(joined, word, '\t');)
        words.push_back(word);
    return words;
}();

inline const bool emulated = !launcher.empty();

// The programs look at a pipe or a socket before they take it: built with
// Linux's calls for it. Under wine, a pipe or a socket of the host's cannot
// be looked at (PeekNamedPipe refuses it); Windows' own pipes are, as the
// Windows tests' starter shows.
inline constexpr bool peeks_input = PEEKS_INPUT;

// Whether the byte that ends the reading of a question on a pipe, a socket
// or a file stays for the next reader: where the input is not looked at,
// it is read a byte a read, and that byte goes too.
inline bool byte_after_question_stays(stream::kind_t kind)
{
    return peeks_input || (kind != stream::pipe && kind != stream::socket);
}

// The command that runs `program` with `arguments`.
inline std::vector<std::string> command(const std::string& program,
                                        const std::vector<std::string>& arguments = {})
{
    std::vector<std::string> words = launcher;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// The answer alone on standard output, nothing on standard error, status 0.
inline void expect_answered(const outcome& result, const std::string& answer)
{
    EXPECT_EQ(result.out, answer);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(result.timed_out);
}

inline void expect_answer(const std::string& program, const std::string& input,
                          const std::string& answer, stream in = {},
                          std::chrono::seconds time_limit = default_time_limit)
{
    SCOPED_TRACE(program + " given \"" +
                 (input.size() <= 40 ? input : input.substr(0, 40) + "...") + '"');
    expect_answered(run(command(program), input, {.in = in}, time_limit), answer);
}

// The name that `program`, one of the two, calls itself by.
inline std::string name_of(const std::string& program)
{
    if (program == febcheck)
        return "febcheck";
    if (program == febquick)
        return "febquick";
    throw std::invalid_argument("not a program under test: " + program);
}

// "PROGRAM: write error: WORDS", where the words are the system's own: one
// line, with some words.
inline bool is_write_error_line(const std::string& line, const std::string& name)
{
    const std::string prefix = name + ": write error: ";
    return line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 1 &&
           line.find_first_of("\r\n") == line.size() - 1;
}

// The error line and status 1; on POSIX, the words are strerror's for
// `posix_error`.
inline void expect_write_error(const outcome& result, const std::string& program, int posix_error)
{
    const std::string name = name_of(program);
    EXPECT_TRUE(is_write_error_line(result.err, name)) << '"' << result.err << '"';
    if (!windows_programs) {
        EXPECT_EQ(result.err, name + ": write error: " + std::strerror(posix_error) + '\n');
    }
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 1);
}

// A file holding `text`, removed with the object.
class temporary_file {
  public:
    explicit temporary_file(std::string_view text)
        : path_((std::filesystem::temp_directory_path() / "program_tests.XXXXXX").string())
    {
        const int fd = mkstemp(path_.data());
        if (fd < 0)
            throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
        close(fd);
        if (!(std::ofstream(path_, std::ios::binary) << text))
            throw std::runtime_error("cannot write " + path_);
    }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file() { std::filesystem::remove(path_); }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
};
