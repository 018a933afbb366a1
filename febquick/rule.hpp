// febquick's rule: any year is answered. A day up to 28 gets its remainder
// whatever the year, the 29th only in a leap year, and no later day at all.
#pragma once

#include "calendar/calendar.hpp"
#include "calendar/question.hpp"

constexpr std::int32_t febquick_answer(question asked)
{
    return is_february_day(asked.year, asked.day) ? day_remainder(asked.day) : rejected;
}

static_assert(febquick_answer({400, 29}) == 1 && febquick_answer({100, 29}) == rejected);
static_assert(febquick_answer({-4, 28}) == 0 && febquick_answer({1899, 7}) == 0);
static_assert(febquick_answer({2000, 30}) == rejected && febquick_answer({2001, 0}) == rejected);
