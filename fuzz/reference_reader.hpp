// A plain reading of the question, written apart from the programs' reader
// so that the two can be compared: strtoll over a NUL-ended copy, with the
// 32-bit range checked by hand.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

struct reference_question {
    std::int32_t year;
    std::int32_t day;
};

struct reference_reading {
    std::optional<reference_question> asked; // both numbers, both in range
    // Bytes up to and including the one that ends the day, or, where a
    // number was not there, the one that showed it.
    std::size_t taken = 0;
};

// strtoll takes every digit of a number, also past its range, and then says
// ERANGE; a number is "there" when it took any.
struct reference_number {
    bool there = false;
    bool in_range = false;
    std::int32_t value = 0;
};

inline reference_number read_reference_number(const char*& at)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(at, &end, 10);
    if (end == at)
        return {};
    at = end;
    const bool in_range = errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX;
    return {true, in_range, in_range ? static_cast<std::int32_t>(value) : 0};
}

// Where strtoll found no number at `at`: what a reader of one byte at a
// time took to see that, the white space and a sign with the byte after.
inline std::size_t taken_without_number(const std::string& text, std::size_t at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0)
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    return at < text.size() ? at + 1 : text.size();
}

inline reference_reading reference_parse(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* at = text.c_str();
    const reference_number year = read_reference_number(at);
    if (!year.there)
        return {.taken = taken_without_number(text, 0)};
    const auto end_of_year = static_cast<std::size_t>(at - text.c_str());
    const reference_number day = read_reference_number(at);
    if (!day.there)
        return {.taken = taken_without_number(text, end_of_year)};
    const auto end_of_day = static_cast<std::size_t>(at - text.c_str());
    reference_reading reading;
    reading.taken = end_of_day < size ? end_of_day + 1 : size;
    if (year.in_range && day.in_range)
        reading.asked = reference_question{year.value, day.value};
    return reading;
}
