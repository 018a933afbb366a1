#include "calendar/question.hpp"

#include "platform/standard_streams.hpp"

std::optional<question> read_question()
{
    input_reader reader;
    const std::optional<question> asked = parse_question([&reader] { return reader(); });
    reader.write_back();
    // The byte that ended the reading showed only where it stopped.
    leave_rest_of_input();
    return asked;
}
