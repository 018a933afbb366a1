// Answers computed independently of the programs' code, from the standard
// library's own calendar.
#pragma once

#include <chrono>
#include <cstdint>

inline bool oracle_is_february_day(std::int32_t year, std::int32_t day)
{
    // std::chrono::year holds -32767 to 32767 only. The Gregorian calendar
    // repeats every 400 years, so a far year is classed by its counterpart
    // in 2000 to 2399. std::chrono::day holds a byte: check its range first.
    const bool in_chrono_range = year >= -32767 && year <= 32767;
    const std::int32_t counterpart = in_chrono_range ? year : 2000 + (year % 400 + 400) % 400;
    if (day < 1 || day > 31)
        return false;
    using namespace std::chrono;
    return year_month_day{std::chrono::year{counterpart}, February,
                          std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

inline std::int32_t oracle_febquick(std::int32_t year, std::int32_t day)
{
    return oracle_is_february_day(year, day) ? day % 7 : -1;
}

inline std::int32_t oracle_febcheck(std::int32_t year, std::int32_t day)
{
    return year >= 1900 && year <= 2100 ? oracle_febquick(year, day) : -1;
}
