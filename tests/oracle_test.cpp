// Both rules against the standard library's calendar, over two whole
// 400-year cycles in a row, so that every remainder of a year modulo 400 is
// met, and a spread of far years.
#include "febcheck/rule.hpp"
#include "febquick/rule.hpp"
#include "tests/oracle.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::int32_t> swept_years()
{
    std::vector<std::int32_t> years;
    for (std::int32_t year = 1600; year < 2400; ++year)
        years.push_back(year);
    for (const std::int32_t far :
         {0, 1, 4, 100, 400, 1600, 2400, 9999, 32767, 32768, 123456, 2147483200, 2147483647})
        for (const std::int32_t year : {far, -far, far - 1})
            years.push_back(year);
    years.push_back(INT32_MIN);
    return years;
}

} // namespace

TEST(Oracle, BothRulesAgreeWithTheStandardCalendar)
{
    for (const std::int32_t year : swept_years())
        for (std::int32_t day = -2; day <= 33; ++day) {
            EXPECT_EQ(febcheck_answer({year, day}), oracle_febcheck(year, day))
                << year << ' ' << day;
            EXPECT_EQ(febquick_answer({year, day}), oracle_febquick(year, day))
                << year << ' ' << day;
        }
}
