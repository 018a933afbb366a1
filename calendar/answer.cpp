#include "calendar/answer.hpp"

#include "platform/standard_streams.hpp"

#include <charconv>
#include <iterator>
#include <string>

bool write_answer(std::int32_t answer, std::string_view program)
{
    char text[11]; // a sign and ten digits hold any 32-bit integer
    const char* const end = std::to_chars(std::begin(text), std::end(text), answer).ptr;
    const auto failure = write_output({std::begin(text), end});
    if (failure)
        write_error(std::string(program) + ": write error: " + *failure + '\n');
    return !failure;
}
