#include "tests/parse_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::string_literals;

static_assert(parse_text("2000 29").asked->day == 29);
static_assert(!parse_text("2000,29").asked);

TEST(Reader, ReadsTwoNumbersAsScanfDoes)
{
    struct {
        std::string input;
        question asked;
        std::size_t taken; // everything up to the byte that ends the day
    } const cases[] = {
        {"2000 29", {2000, 29}, 7},
        {"2000 29\nmore", {2000, 29}, 8},
        {"2000\n29\n", {2000, 29}, 8},
        {" \t\n\v\f\r2000\r\n29\r\n", {2000, 29}, 15},
        {"+2000 +29 ", {2000, 29}, 10},
        {"-4 -1", {-4, -1}, 5},
        {"2000-29", {2000, -29}, 7},
        {"2000 29.5", {2000, 29}, 8},
        {"08 09", {8, 9}, 5},
        {"2000 " + std::string(1000, '0') + "29 ", {2000, 29}, 1008},
        {"-0 +0", {0, 0}, 5},
        {"2147483647 -2147483648", {INT32_MAX, INT32_MIN}, 22},
        {"1 2\xff", {1, 2}, 4},
        {"1 2\0"s, {1, 2}, 4},
    };
    for (const auto& c : cases) {
        const parsed result = parse_text(c.input);
        ASSERT_TRUE(result.asked) << c.input;
        EXPECT_EQ(result.asked->year, c.asked.year) << c.input;
        EXPECT_EQ(result.asked->day, c.asked.day) << c.input;
        EXPECT_EQ(result.taken, c.taken) << c.input;
    }
}

// What a rejected question takes: up to the byte that showed it could not
// go on. A number out of range is still one number: it is taken to its end,
// with the byte that ends it, so that no digit of it is left for the next
// reader.
TEST(Reader, RejectsInputWithoutTwoReadableNumbers)
{
    struct {
        std::string input;
        std::size_t taken;
    } const cases[] = {
        {"", 0},
        {" \n ", 3},
        {"2000", 4},
        {"2000 ", 5},
        {"2000,29\n", 5},
        {"2000 x", 6},
        {"abc 1", 1},
        {"- 1 2", 2},
        {"+ 1 2", 2},
        {"+-1 2", 2},
        {"1 --2", 4},
        {"0x10 5", 2},
        {"1\0 2"s, 2},
        {"\xa0"s + "1 2", 1},           // no-break space: not white space in the C locale
        {"2147483648 1", 12},           // one past the largest year
        {"1 -2147483649", 13},          // one past the smallest day
        {"1 99999999999999999999", 22}, // past 64 bits too
        {"99999999999 29 tail", 15},
        {"2000 99999999999 tail", 17},
        {"-2147483649 1\n2000 29", 14},
        {"2147483648 -2147483649 ", 23},
        {"1 " + std::string(100000, '9'), 100002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        const parsed result = parse_text(c.input);
        EXPECT_FALSE(result.asked);
        EXPECT_EQ(result.taken, c.taken);
    }
}

namespace {

// Where `byte` stands before the year, between the numbers or after the day.
void expect_classed(const std::string& byte, bool space)
{
    const int value = static_cast<unsigned char>(byte[0]);
    EXPECT_EQ(parse_text(byte + "2000 29").asked.has_value(), space) << value;
    EXPECT_EQ(parse_text("2000" + byte + "29").asked.has_value(), space) << value;
    const parsed ended = parse_text("2000 29" + byte + "5");
    ASSERT_TRUE(ended.asked) << value;
    EXPECT_EQ(ended.asked->day, 29) << value;
    EXPECT_EQ(ended.taken, 8U) << value;
}

} // namespace

// Every byte that is neither a digit nor a sign: only white space, as
// isspace knows it in the C locale, may stand before a number, and any byte
// at all ends one.
TEST(Reader, TakesOnlyWhiteSpaceBeforeANumber)
{
    constexpr std::string_view white_space = " \t\n\v\f\r";
    for (int value = 0; value <= 0xff; ++value) {
        const std::string byte(1, static_cast<char>(value));
        if (std::string_view("0123456789+-").find(byte) == std::string_view::npos)
            expect_classed(byte, white_space.find(byte) != std::string_view::npos);
    }
}

// A read error before the byte that ends the day leaves the question
// unread, as the numbers in hand might have gone on; once that byte is in,
// nothing more is read, so a later error is never seen.
TEST(Reader, RejectsAQuestionCutShortByAReadError)
{
    for (const std::string cut : {"", " ", "2000", "2000 ", "2000 2", "2000 29", "-"})
        EXPECT_FALSE(parse_text(cut, true).asked) << cut;

    const parsed whole = parse_text("2000 29 ", true);
    ASSERT_TRUE(whole.asked);
    EXPECT_EQ(whole.asked->day, 29);
    EXPECT_EQ(whole.taken, 8U);
}
