#include "calendar/question.hpp"

#include "platform/standard_streams.hpp"

std::optional<question> read_question()
{
    return parse_question(read_input_byte);
}
