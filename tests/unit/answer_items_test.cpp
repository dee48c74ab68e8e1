#include "core/answer_items.h"
#include "core/numeric.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/failure.h"
#include "support/test_support.h"

namespace memokit {
namespace {

struct TextCase {
    const char* line;
    const char* item;
};

constexpr TextCase TEXT_ITEMS[] = {
    {"", ""},
    {"   ", ""},
    {"  abc  ", "abc  "},  // trailing blanks stay
    {"\t\nabc", "abc"},
    {"a,b", "a"},
    {",abc", ""},
    {"\"Smith, John\",x", "Smith, John"},
    {"  \"no closing quote, still", "no closing quote, still"},
    {"\"ab\"cd", "ab"},
    {"a\"b,c", "a\"b"},  // a quote inside an item is plain text
};

TEST(AnswerItems, TextItemIsTheFirstItemOfTheLine) {
    for (const auto& c : TEXT_ITEMS) {
        EXPECT_EQ(parseTextItem(c.line), c.item) << "line '" << c.line << "'";
    }
}

struct NumberCase {
    const char* line;
    long double value;
};

// Scales within 10^27 are exact powers, so each value is the single rounding
// of the written decimal, as the literal is.
constexpr NumberCase NUMBER_ITEMS[] = {
    // Decimal form; reading stops at the first character that does not fit.
    {"12abc", 12},
    {" -7", -7},
    {"+4", 4},
    {"\t\n 3 4", 3},
    {"-.5", -0.5L},
    {"5.", 5},
    {"1,5", 1},
    {"1.2.3", 1.2L},
    {"1.5E3", 1500},
    {"5D2", 500},
    {"2.5d-1", 0.25L},
    {"1e+2", 100},
    {"-1.5E-2", -0.015L},
    {"9E27", 9e27L},
    {"123456789012345678E-27", 1.23456789012345678e-10L},
    // Up to 18 digits, leading zeros and fraction digits included.
    {"123456789012345678", 123456789012345678.0L},
    {"1234567890.12345678", 1234567890.12345678L},
    {"000000000000000007", 7},
    {".000000000000000001", 1e-18L},
    {"1234567890123456789", 0},
    {"0000000000000000007", 0},
    {"0.000000000000000001", 0},
    // No number: the value 0.
    {"", 0},
    {"abc", 0},
    {".", 0},
    {"-", 0},
    {"- 5", 0},
    {"E5", 0},
    {"5E", 0},
    {"5E-", 0},
    {"5Dx", 0},
    {"1E307", 0},
    {"15E-307", 0},  // the scale counts the exponent only: -307
    {"1E324", 0},
    {"1E325", 0},
    {"1E99999999999999999999", 0},
    // "&" forms: a signed 16-bit word, octal by default.
    {"&HFF", 255},
    {"&hff", 255},
    {"&HFFFF", -1},
    {"&H7FFF", 32767},
    {"&H8000", -32768},
    {"&H0000FFFF", -1},
    {"  &H1G", 1},
    {"&17", 15},
    {"&O17", 15},
    {"&q17", 15},
    {"&18", 1},
    {"&177777", -1},
    {"&B101", 5},
    {"&B1021", 2},  // stops at the 2
    {"&H10000", 0},
    {"&200000", 0},
    {"&H", 0},
    {"&", 0},
    {"&8", 0},
    {"-&H10", 0},
};

TEST(AnswerItems, NumberItemReadsTheFirstNumber) {
    for (const auto& c : NUMBER_ITEMS) {
        EXPECT_EQ(parseNumberItem(c.line), c.value) << "line '" << c.line << "'";
    }
}

// Where the number's text ends: behind its whole form, also where the
// value is 0 for its size; 0 when the line begins with no number's form.
TEST(AnswerItems, NumberItemTellsWhereTheNumberEnds) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"12", 2},       {"  12  ", 4},   {"12abc", 2},       {"-1.5E+3,4", 7}, {"1.2.3", 3},  {".5", 2},
        {"5E", 0},       {"5E+", 0},      {"", 0},            {"  ", 0},        {".", 0},      {"+", 0},
        {"x1", 0},       {"&HFFx", 4},    {"&H10000", 7},     {"&B1021", 4},    {"&H", 0},     {"&", 0},
        {"&8", 0},       {" &17 ", 4},    {"1E325", 5},       {"1234567890123456789", 19},
        {"15E-307x", 7}, {"5D2", 3},
    };
    for (const auto& [line, end] : cases) {
        EXPECT_EQ(readNumberItem(line).end, end) << "line '" << line << "'";
        EXPECT_EQ(readNumberItem(line).value, parseNumberItem(line)) << "line '" << line << "'";
    }
}

struct StoreCase {
    long double value;
    float stored;
};

constexpr StoreCase STORED_SINGLES[] = {
    {0.1L, 0.1f},
    {1e38L, 1e38f},
    {16777217.0L, 16777216.0f},  // halfway: to the even neighbour
    {16777219.0L, 16777220.0f},
    {3.40282356779733661e38L, std::numeric_limits<float>::max()},
    {0x1.ffffffp127L - 0x1p64L, std::numeric_limits<float>::max()},  // just below halfway to 2^128
    // Too small: a denormal or zero.
    {-1.5e-40L, -1.5e-40f},
    {1e-45L, std::numeric_limits<float>::denorm_min()},
    {7e-46L, 0.0f},
    {0x1p-150L, 0.0f},  // halfway to the least denormal: even is 0
    {0x1.8p-149L, 0x1p-148f},
};

TEST(AnswerItems, StoreSingleRoundsToNearestEven) {
    for (const auto& c : STORED_SINGLES) {
        EXPECT_EQ(storeSingle(c.value), c.stored) << "value " << c.value;
    }
}

struct WholeCase {
    const char* line;
    std::int16_t value;
};

// askInteger rounds the extended value, not the stored single.
constexpr WholeCase WHOLE_NUMBERS[] = {
    {"2.5", 2},
    {"3.5", 4},
    {"-0.5", 0},
    {"-2.5", -2},
    {"1.5", 2},
    {"0.49", 0},
    {"2.50000000000000001", 3},  // as a single this would be 2.5
    {"32767.4999", 32767},
    {"32766.5", 32766},
    {"-32768", -32768},
    {"-32768.5", -32768},
    {"&HFFFF", -1},
    {"abc", 0},
    {"1E307", 0},
};

TEST(AnswerItems, WholeNumberRoundsHalfToEven) {
    for (const auto& c : WHOLE_NUMBERS) {
        EXPECT_EQ(roundToInteger(parseNumberItem(c.line)), c.value) << "line '" << c.line << "'";
    }
}

struct RoundCase {
    long double value;
    long double rounded;
};

constexpr RoundCase ROUNDED[] = {
    {65536.5L, 65536},
    {-65537.5L, -65538},
    {0.5L - 0x1p-65L, 0},
    {1e20L, 1e20L},
};

TEST(AnswerItems, RoundHalfEvenBeyondSixteenBits) {
    for (const auto& c : ROUNDED) {
        EXPECT_EQ(roundHalfEven(c.value), c.rounded) << "value " << c.value;
    }
}

struct OverflowCase {
    const char* line;
    bool whole;  // askInteger rather than askNumber
};

constexpr OverflowCase OVERFLOWS[] = {
    {"1E39", false},
    {"-1E39", false},
    {"3.40282356779733662E38", false},  // just above halfway to 2^128
    {"1E306", false},
    {".000000000000000001E324", false},  // exponent 324, scale 306: a number
    {"40000", true},
    {"32767.5", true},
    {"-32769", true},
    {"-32768.6", true},
    {"1E39", true},
};

TEST(AnswerItems, OutOfRangeStopsWithOverflow) {
    for (const auto& c : OVERFLOWS) {
        long double value = parseNumberItem(c.line);
        const int code = test::failureCodeOf([&] {
            if (c.whole) {
                roundToInteger(value);
            } else {
                storeSingle(value);
            }
        });
        EXPECT_EQ(code, FAIL_OVERFLOW) << "line '" << c.line << "'";
    }
}

}  // namespace
}  // namespace memokit
