#include "calendar/answer.hpp"

#include "platform/standard_streams.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>

namespace {

// One line, "PROGRAM: write error: WHY", written at once.
void report_write_error(std::string_view program, std::string_view why)
{
    std::array<char, 512> line{};
    const std::size_t room = line.size() - 1; // for the line end
    std::size_t length = 0;
    for (const std::string_view part : {program, std::string_view(": write error: "), why}) {
        const std::size_t taken = std::min(part.size(), room - length);
        std::copy_n(part.begin(), taken, line.begin() + static_cast<std::ptrdiff_t>(length));
        length += taken;
    }
    line[length++] = '\n';
    write_standard_error({line.data(), length});
}

} // namespace

bool write_answer(std::int32_t answer, std::string_view program)
{
    char text[11]; // a sign and ten digits hold any 32-bit integer
    const char* const end = std::to_chars(std::begin(text), std::end(text), answer).ptr;
    const char* const failure = write_output({std::begin(text), end});
    if (failure != nullptr)
        report_write_error(program, failure);
    return failure == nullptr;
}
