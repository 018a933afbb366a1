// A plain reading of the question, written apart from the programs' reader
// so that the two can be compared: strtoll over a NUL-ended copy, with the
// 32-bit range checked by hand.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

struct reference_question {
    std::int32_t year;
    std::int32_t day;
    std::size_t taken; // bytes up to and including the one that ends the day
};

inline std::optional<std::int32_t> reference_number(const char*& at)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(at, &end, 10);
    if (end == at || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    at = end;
    return static_cast<std::int32_t>(value);
}

inline std::optional<reference_question> reference_parse(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* at = text.c_str();
    const auto year = reference_number(at);
    if (!year)
        return std::nullopt;
    const auto day = reference_number(at);
    if (!day)
        return std::nullopt;
    const auto end_of_day = static_cast<std::size_t>(at - text.c_str());
    return reference_question{*year, *day, end_of_day < size ? end_of_day + 1 : size};
}
