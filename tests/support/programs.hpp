// The built programs, and the check that one answered as expected.
#pragma once

#include "support/run.hpp"

#include <gtest/gtest.h>

#include <string>

inline const std::string febcheck = FEBCHECK_PATH;
inline const std::string febquick = FEBQUICK_PATH;

// The answer alone on standard output, nothing on standard error, status 0.
inline void expect_answer(const std::string& program, const std::string& input,
                          const std::string& answer, stream in = {})
{
    const outcome result = run({program}, input, in);
    const std::string shown = input.size() <= 40 ? input : input.substr(0, 40) + "...";
    EXPECT_EQ(result.out, answer) << program << " given \"" << shown << '"';
    EXPECT_EQ(result.err, "") << program << " given \"" << shown << '"';
    EXPECT_EQ(result.exit_code, 0) << program << " given \"" << shown << '"';
    EXPECT_FALSE(result.timed_out) << program << " given \"" << shown << '"';
}
