#include "calendar/question.hpp"

#include "platform/standard_streams.hpp"

std::optional<question> read_question()
{
    const std::optional<question> asked = parse_question(read_input_byte);
    // The byte that ended the reading showed only where it stopped.
    leave_rest_of_input();
    return asked;
}
