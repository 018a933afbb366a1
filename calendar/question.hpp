// Reading the question: a year and a day, as scanf's "%d%d" reads them,
// with a number out of 32-bit range read whole and the question unreadable.
#pragma once

#include "calendar/calendar.hpp"
#include "platform/standard_streams.hpp"

#include <algorithm>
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

// Reads one number: white space, an optional sign, decimal digits, taken
// whole as scanf's %d takes them. `next()` returns the next byte, or
// end_of_input, or input_failed, as input_reader does; neither is a
// digit, so either ends a number. `c` is the current byte; on return it is
// the byte that ended the number, already consumed from the input. A number
// past the 32-bit range gives a value just outside it, with its sign.
template <class Source> constexpr std::optional<std::int64_t> read_number(Source& next, int& c)
{
    while (is_space(c))
        c = next();
    const bool negative = c == '-';
    if (c == '+' || c == '-')
        c = next();
    if (!is_digit(c))
        return std::nullopt;

    // The magnitude stops growing just past the range of either sign, so 64
    // bits never overflow, however many digits follow.
    constexpr std::int64_t past_range = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 2;
    std::int64_t magnitude = 0;
    do {
        magnitude = std::min(magnitude * 10 + (c - '0'), past_range);
        c = next();
    } while (is_digit(c));
    return negative ? -magnitude : magnitude;
}

constexpr bool fits_in_32_bits(std::int64_t n)
{
    return n >= std::numeric_limits<std::int32_t>::min() &&
           n <= std::numeric_limits<std::int32_t>::max();
}

// Both numbers are taken whole, also when one is out of range, so that the
// question is consumed as one; nothing is taken past the byte that ends the
// day. A read error before that byte leaves the question unread: the day
// might have gone on.
template <class Source> constexpr std::optional<question> parse_question(Source next)
{
    int c = next();
    const auto year = read_number(next, c);
    if (!year)
        return std::nullopt;
    const auto day = read_number(next, c);
    if (!day || c == input_failed || !fits_in_32_bits(*year) || !fits_in_32_bits(*day))
        return std::nullopt;
    return question{static_cast<std::int32_t>(*year), static_cast<std::int32_t>(*day)};
}

// The answer to what was asked: the program's `rule` for a question, the
// rejection for input that is not one.
template <class Rule>
constexpr std::int32_t answer_to(const std::optional<question>& asked, Rule rule)
{
    return asked ? rule(*asked) : rejected;
}

// Reads the question from standard input, leaving what follows the day for
// whoever reads it next, as far as the kind of input allows.
std::optional<question> read_question();
