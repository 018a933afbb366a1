// Writing the answer: the number in decimal, with no line end.
#pragma once

#include <cstdint>
#include <string_view>

// Writes the answer to standard output. On failure, reports it once on
// standard error, prefixed with the program's name, and returns false.
bool write_answer(std::int32_t answer, std::string_view program);
