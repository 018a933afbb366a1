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

// Past the text comes the end of input, or with `then_failure`, a read
// error.
constexpr parsed parse_text(std::string_view text, bool then_failure = false)
{
    std::size_t taken = 0;
    const int past_text = then_failure ? input_failed : end_of_input;
    const auto asked = parse_question([&] {
        return taken < text.size() ? int{static_cast<unsigned char>(text[taken++])} : past_text;
    });
    return {asked, taken};
}
