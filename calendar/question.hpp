// Reading the question: a year and a day, as scanf's "%d%d" reads them,
// with a number out of 32-bit range making the input unreadable.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

struct question {
    std::int32_t year;
    std::int32_t day;
};

// White space as isspace sees it in the C locale.
constexpr bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// Reads one number: white space, an optional sign, decimal digits.
// `next()` yields the next byte, or -1 at the end of input or on an error.
// `c` is the byte in hand; on return it is the byte that ended the number,
// already taken from the input.
template <class Source> constexpr std::optional<std::int32_t> read_number(Source& next, int& c)
{
    while (is_space(c))
        c = next();
    const bool negative = c == '-';
    if (c == '+' || c == '-')
        c = next();
    if (!is_digit(c))
        return std::nullopt;

    // The magnitude stays at most one past INT32_MAX, so 64 bits never
    // overflow; leading zeros add nothing, however many there are.
    constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
    const std::int64_t limit = negative ? max + 1 : max;
    std::int64_t magnitude = 0;
    do {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return std::nullopt;
        c = next();
    } while (is_digit(c));
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// Nothing is taken past the byte that ends the day.
template <class Source> constexpr std::optional<question> parse_question(Source next)
{
    int c = next();
    const auto year = read_number(next, c);
    if (!year)
        return std::nullopt;
    const auto day = read_number(next, c);
    if (!day)
        return std::nullopt;
    return question{*year, *day};
}

// Reads the question from standard input, one byte at a time, so that the
// input past the day stays for whoever reads it next.
std::optional<question> read_question();
