/*
 * Checks the leap-year predicate, then both answer rules, against tables of literal results, so no
 * expectation is computed by the code under test. An expected answer is the day modulo 7 where
 * February of that year has the day, and -1 otherwise; febcheck also gives -1 outside 1900 to
 * 2100. The tests share no state.
 */
#include "calendar/calendar.hpp"
#include "febcheck/rule.hpp"
#include "febquick/rule.hpp"

#include <gtest/gtest.h>

TEST(IsLeapYear, FollowsTheGregorianRuleAcrossZero)
{
    // INT32_MIN is -2147483648, divisible by 4 but not by 100, so it is leap; negating it first
    // would overflow.
    struct {
        std::int32_t year;
        bool leap;
    } const cases[] = {
        {1900, false},     {1904, true},       {1996, true},        {2000, true},
        {2001, false},     {2100, false},      {400, true},         {100, false},
        {4, true},         {5, false},         {0, true},           {-1, false},
        {-4, true},        {-100, false},      {-400, true},        {INT32_MAX, false},
        {INT32_MIN, true}, {2147483600, true}, {-2147483600, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
}

// The answers of both rules side by side, for the questions where they meet
// a boundary: the year range, the February length, day 0 and below.
TEST(Rules, AnswerTheBoundaries)
{
    // Days 0 and -7 leave remainder 0 yet expect -1: a day must be in range before its remainder
    // counts, since 0 is a real answer, as for day 7.
    struct {
        question asked;
        std::int32_t febcheck;
        std::int32_t febquick;
    } const cases[] = {
        {{1900, 1}, 1, 1},    {{1900, 7}, 0, 0},           {{1900, 13}, 6, 6},
        {{1900, 14}, 0, 0},   {{1900, 28}, 0, 0},          {{1900, 29}, -1, -1},
        {{2100, 28}, 0, 0},   {{2100, 29}, -1, -1},        {{1899, 1}, -1, 1},
        {{1899, 7}, -1, 0},   {{2101, 1}, -1, 1},          {{2101, 29}, -1, -1},
        {{2000, 29}, 1, 1},   {{2004, 29}, 1, 1},          {{2004, 30}, -1, -1},
        {{2004, 31}, -1, -1}, {{2001, 29}, -1, -1},        {{400, 29}, -1, 1},
        {{400, 28}, -1, 0},   {{100, 29}, -1, -1},         {{100, 28}, -1, 0},
        {{4, 29}, -1, 1},     {{5, 29}, -1, -1},           {{5, 30}, -1, -1},
        {{-4, 28}, -1, 0},    {{-4, 29}, -1, 1},           {{0, 29}, -1, 1},
        {{-100, 29}, -1, -1}, {{2000, 0}, -1, -1},         {{2000, -1}, -1, -1},
        {{2000, -7}, -1, -1}, {{2000, INT32_MIN}, -1, -1}, {{2000, INT32_MAX}, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(febcheck_answer(c.asked), c.febcheck) << c.asked.year << ' ' << c.asked.day;
        EXPECT_EQ(febquick_answer(c.asked), c.febquick) << c.asked.year << ' ' << c.asked.day;
    }
}
