#include "core/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace memokit {
namespace {

struct FormatCase {
    float in;
    const char* out;
};

// Expected digits are those of the exact binary value, rounded to 16
// significant digits half to even.
constexpr FormatCase FORMATS[] = {
    // Zero, -0 and denormals show as a plain 0 with a blank sign place.
    {0.0f, " 0 "},
    {-0.0f, " 0 "},
    {std::numeric_limits<float>::denorm_min(), " 0 "},
    {-0x1.fffffcp-127f, " 0 "},  // largest negative denormal
    // Whole numbers below 2^52 in full, with no point.
    {5.0f, " 5 "},
    {-1.0f, "-1 "},
    {123456.0f, " 123456 "},
    {1234567.0f, " 1234567 "},
    {-12345678.0f, "-12345678 "},
    {1e10f, " 10000000000 "},
    {1e15f, " 999999986991104 "},  // the stored value of 10^15
    {0x1p51f, " 2251799813685248 "},
    // From 2^52 on, 16 significant digits: first still plain, then "E+".
    {0x1p52f, " 4503599627370496 "},
    {0x1p54f, " 1.801439850948198E+016 "},
    {1e16f, " 1.000000027256422E+016 "},
    {1e20f, " 1.000000020040877E+020 "},
    {-1e20f, "-1.000000020040877E+020 "},
    {std::numeric_limits<float>::max(), " 3.402823466385289E+038 "},
    // Fractions: trailing zeros and a bare point go; no zero before the point.
    {0.5f, " .5 "},
    {2.5f, " 2.5 "},
    {-0.25f, "-.25 "},
    {8388607.5f, " 8388607.5 "},
    {1.1f, " 1.100000023841858 "},  // 16th digit rounded up
    {0.1f, " .1000000014901161 "},
    {1.0f / 3.0f, " .3333333432674408 "},
    // Below 0.1 the exponent form, with three exponent digits.
    {0.0625f, " 6.25E-002 "},
    {0.01f, " 9.999999776482582E-003 "},
    {0x1p-20f, " 9.5367431640625E-007 "},
    {std::numeric_limits<float>::min(), " 1.175494350822288E-038 "},
};

TEST(NumberFormat, ShowsValuesInTheConsoleFormat) {
    for (const auto& c : FORMATS) {
        EXPECT_EQ(formatNumber(c.in), c.out) << "value " << c.in;
    }
}

// The console format of a value whose exact decimal form is short, built
// from printf's exact expansion: the sign place, no zero before the point,
// no trailing zeros, 16 significant digits at most (none dropped here).
std::string exactForm(float value, int places) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", places, static_cast<double>(std::fabs(value)));
    std::string digits = buffer;
    while (digits.back() == '0')
        digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
    if (digits.rfind("0.", 0) == 0) digits.erase(0, 1);
    return (value < 0 ? "-" : " ") + digits + " ";
}

// Block numbers with fractions of few binary places (1.5, 2.25, 100.125) are
// the common case; their digits come without the general rounding, and must
// be the same as the general rule gives: the exact value, for every number
// of places up to where 16 digits no longer hold it.
TEST(NumberFormat, ShortFractionsShowTheirExactValue) {
    int checked = 0;
    for (int places = 1; places <= 16; ++places) {
        const float unit = std::ldexp(1.0f, -places);
        for (float whole : {0.0f, 1.0f, 2.0f, 99.0f, 4194303.0f}) {
            for (int odd = 1; odd < (1 << std::min(places, 6)); odd += 2) {
                const float value = whole + unit * static_cast<float>(odd);
                if (value < 0.1f || value - whole != unit * static_cast<float>(odd)) continue;
                // 16 significant digits must hold the exact expansion.
                const std::string exact = exactForm(value, places);
                if (exact.size() - 2 - (exact.find('.') != std::string::npos) > 16) continue;
                EXPECT_EQ(formatNumber(value), exact) << "value " << value;
                EXPECT_EQ(formatNumber(-value), "-" + exact.substr(1)) << "value " << -value;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 300);
    // Beyond 16 digits the value is rounded, not cut.
    EXPECT_EQ(formatNumber(4194303.0f + 0x1p-1f), " 4194303.5 ");
    EXPECT_EQ(formatNumber(99.0f + 0x1p-16f), " 99.00001525878906 ");  // exactly 99.0000152587890625
}

}  // namespace
}  // namespace memokit
