// Reads a question from bytes in memory, counting what the reader takes.
#pragma once

#include "calendar/question.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

struct parsed {
    std::optional<question> asked;
    std::size_t taken = 0; // bytes taken from the input
};

constexpr parsed parse_text(std::string_view text)
{
    std::size_t taken = 0;
    const auto asked = parse_question(
        [&] { return taken < text.size() ? int{static_cast<unsigned char>(text[taken++])} : -1; });
    return {asked, taken};
}
