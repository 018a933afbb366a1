// febcheck: reads a year and a day of February, writes the day's remainder
// modulo 7, or -1 when the year is outside 1900 to 2100 or the day is not
// in that year's February.
#include "calendar/answer.hpp"
#include "calendar/question.hpp"
#include "febcheck/rule.hpp"

#include <cstdlib>

int main()
{
    const std::optional<question> asked = read_question();
    const std::int32_t answer = answer_to(asked, febcheck_answer);
    return write_answer(answer, "febcheck") ? EXIT_SUCCESS : EXIT_FAILURE;
}
