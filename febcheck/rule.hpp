// febcheck's rule: the day's remainder when the year is 1900 to 2100 and the
// day falls within that year's February; otherwise the question is rejected.
#pragma once

#include "calendar/calendar.hpp"
#include "calendar/question.hpp"

inline constexpr std::int32_t first_year = 1900;
inline constexpr std::int32_t last_year = 2100;

constexpr std::int32_t febcheck_answer(question asked)
{
    const bool accepted = asked.year >= first_year && asked.year <= last_year &&
                          is_february_day(asked.year, asked.day);
    return accepted ? day_remainder(asked.day) : rejected;
}

static_assert(febcheck_answer({2100, 28}) == 0 && febcheck_answer({1900, 29}) == rejected);
static_assert(febcheck_answer({2000, 29}) == 1 && febcheck_answer({2000, 30}) == rejected);
static_assert(febcheck_answer({1899, 1}) == rejected && febcheck_answer({2101, 1}) == rejected);
static_assert(febcheck_answer({2000, 0}) == rejected && febcheck_answer({2000, -7}) == rejected);
