// Numeric and character helpers that the number format, the answer items,
// the channel names and the channel positions share.
#pragma once

#include <cmath>

namespace memokit {

// 10^n, exact for 0 <= n <= 27: 5^27 still fits the extended 64-bit mantissa.
inline long double exactPowerOfTen(int n) {
    long double power = 1;
    for (int i = 0; i < n; ++i)
        power *= 10;
    return power;
}

// The nearest whole number, halves to the even one: 2.5 -> 2, 3.5 -> 4.
inline long double roundHalfEven(long double value) {
    // On the magnitude, magnitude - floor(magnitude) is exact.
    const long double magnitude = std::fabs(value);
    long double whole = std::floor(magnitude);
    const long double fraction = magnitude - whole;
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0)) whole += 1;
    return std::copysign(whole, value);
}

// Only a to z change; bytes above 127 and every other byte stay.
constexpr char upperCaseLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace memokit
