// febquick: reads a year and a day of February, writes the day's remainder
// modulo 7, or -1 when the day is not in that year's February. Any year is
// answered.
#include "calendar/answer.hpp"
#include "calendar/question.hpp"
#include "febquick/rule.hpp"

#include <cstdlib>

int main()
{
    const std::optional<question> asked = read_question();
    const std::int32_t answer = answer_to(asked, febquick_answer);
    return write_answer(answer, "febquick") ? EXIT_SUCCESS : EXIT_FAILURE;
}
