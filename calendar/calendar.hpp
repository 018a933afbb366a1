// The February rule that both programs share.
#pragma once

#include <cstdint>

// The answer for a day that is not accepted.
inline constexpr std::int32_t rejected = -1;

// The Gregorian rule, applied unchanged to years of zero and below
// (proleptic, with a year 0): C++'s % truncates toward zero, so -4 and
// -400 are multiples just as 4 and 400 are.
constexpr bool is_leap_year(std::int32_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr std::int32_t february_length(std::int32_t year)
{
    return is_leap_year(year) ? 29 : 28;
}

constexpr bool is_february_day(std::int32_t year, std::int32_t day)
{
    return day >= 1 && day <= february_length(year);
}

constexpr std::int32_t day_remainder(std::int32_t day)
{
    return day % 7;
}

static_assert(is_leap_year(2000) && is_leap_year(1904) && is_leap_year(400) && is_leap_year(0));
static_assert(!is_leap_year(1900) && !is_leap_year(2100) && !is_leap_year(100) &&
              !is_leap_year(-1));
static_assert(is_leap_year(-4) && is_leap_year(-400) && !is_leap_year(-100));
static_assert(day_remainder(7) == 0 && day_remainder(13) == 6 && day_remainder(29) == 1);
