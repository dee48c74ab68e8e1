#include "core/number_format.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/numeric.h"

namespace memokit {
namespace {

__extension__ typedef unsigned __int128 Uint128;  // GCC and Clang on 64-bit targets

constexpr int MANTISSA_BITS = 64;  // extended precision
constexpr int SINGLE_MANTISSA_BITS = 24;
constexpr int LAST_PLAIN_EXPONENT = 15;  // decimal exponents 0..15 need no "E"
constexpr long double WHOLE_LIMIT = 0x1p52L;
constexpr long double LOWEST_16_DIGITS = 1e15L;
constexpr long double ABOVE_16_DIGITS = 1e16L;
constexpr std::uint64_t TEN_TO_15 = 1000000000000000;
constexpr std::uint64_t TEN_TO_16 = 10000000000000000;
constexpr double LOG10_OF_2 = 0.30102999566398119521;

Uint128 powerOfFive(int n) {
    Uint128 power = 1;
    for (int i = 0; i < n; ++i)
        power *= 5;
    return power;
}

int bitLength(Uint128 v) {
    auto high = static_cast<std::uint64_t>(v >> 64);
    if (high != 0) return 128 - std::countl_zero(high);
    return 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// v x 2^scale rounded once to the extended mantissa, half to even;
// `sticky` tells of nonzero bits below v (only given when v is that wide).
long double roundToExtended(Uint128 v, bool sticky, int scale) {
    int drop = bitLength(v) - MANTISSA_BITS;
    if (drop <= 0) return std::ldexp(static_cast<long double>(static_cast<std::uint64_t>(v)), scale);
    Uint128 kept = v >> drop;
    Uint128 rest = v - (kept << drop);
    Uint128 half = Uint128{1} << (drop - 1);
    auto top = static_cast<long double>(static_cast<std::uint64_t>(kept));
    bool odd = (kept & 1) != 0;
    if (rest > half || (rest == half && (sticky || odd))) top += 1;  // 2^64 is still exact
    return std::ldexp(top, scale + drop);
}

// magnitude x 10^n for 0 <= n <= 53, the exact product rounded once: beyond
// 10^27 no power of ten is exact, so the product is formed in integers.
long double scaleUp(float magnitude, int n) {
    int exponent = 0;
    float fraction = std::frexp(magnitude, &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, SINGLE_MANTISSA_BITS));
    int scale = exponent - SINGLE_MANTISSA_BITS + n;
    Uint128 five = powerOfFive(n);
    Uint128 low = Uint128{mantissa} * static_cast<std::uint64_t>(five);
    Uint128 high = Uint128{mantissa} * static_cast<std::uint64_t>(five >> 64) + (low >> 64);
    auto lowWord = static_cast<std::uint64_t>(low);
    if ((high >> 64) == 0) return roundToExtended((high << 64) | lowWord, false, scale);
    return roundToExtended(high, lowWord != 0, scale + 64);
}

// magnitude x 10^n; a negative n divides by the exact 10^-n.
long double scaleByPowerOfTen(float magnitude, int n) {
    if (n >= 0) return scaleUp(magnitude, n);
    return static_cast<long double>(magnitude) / exactPowerOfTen(-n);
}

// Trailing zeros after the point go, and the point when nothing follows it.
void dropTrailingZeros(std::string& text) {
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.') text.pop_back();
}

// 16 digits whose first has the decimal exponent p.
std::string layOut(const std::string& digits, int p) {
    std::string text;
    if (p >= 0 && p <= LAST_PLAIN_EXPONENT) {
        text = digits.substr(0, p + 1) + "." + digits.substr(p + 1);
    } else if (p == -1) {
        text = "." + digits;  // no zero before the point
    } else {
        text = digits.substr(0, 1) + "." + digits.substr(1);
    }
    dropTrailingZeros(text);
    if (p < -1 || p > LAST_PLAIN_EXPONENT) {
        std::string exponent = std::to_string(std::abs(p));
        text += p < 0 ? "E-" : "E+";
        text += std::string(3 - exponent.size(), '0') + exponent;
    }
    return text;
}

std::string sixteenDigitForm(float magnitude) {
    // Estimated decimal exponent, then one correction step.
    auto k = static_cast<int>(std::lround(std::ilogb(magnitude) * LOG10_OF_2));
    long double scaled = scaleByPowerOfTen(magnitude, LAST_PLAIN_EXPONENT - k);
    if (scaled > ABOVE_16_DIGITS) {
        scaled /= 10;
        ++k;
    } else if (scaled < LOWEST_16_DIGITS) {
        scaled *= 10;
        --k;
    }
    auto digits = static_cast<std::uint64_t>(std::llrint(scaled));  // half to even
    if (digits == TEN_TO_16) {                                      // 9999999999999999.5 rounds up to 17 digits
        digits = TEN_TO_15;
        ++k;
    }
    return layOut(std::to_string(digits), k);
}

// A fraction whose exact decimal form has at most 16 significant digits and
// no exponent (0.1 <= magnitude < 10^16) comes out of the 16-digit rounding
// unchanged: its digits are those of the exact value. They are found here
// in integers, without the scaling. False for every other value.
bool appendExactFraction(float magnitude, std::string& text) {
    int exponent = 0;
    const float fraction = std::frexp(magnitude, &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, SINGLE_MANTISSA_BITS));
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    const int places = SINGLE_MANTISSA_BITS - zeros - exponent;  // binary places = decimal places
    if (places < 1 || places > 16 || magnitude < 0.1f) return false;
    // magnitude = mantissa / 2^places = mantissa * 5^places / 10^places
    std::uint64_t power = 1;
    for (int i = 0; i < places; ++i)
        power *= 5;
    const std::uint64_t digits = mantissa * power;  // below 2^24 * 5^16 < 2^63
    if (digits >= TEN_TO_16) return false;
    std::uint64_t scale = 1;
    for (int i = 0; i < places; ++i)
        scale *= 10;
    const std::uint64_t whole = digits / scale;
    std::string after = std::to_string(digits % scale);
    if (whole != 0) text += std::to_string(whole);
    text += '.';
    text.append(static_cast<std::size_t>(places) - after.size(), '0');
    text += after;  // ends in 5: the last binary place is a half
    return true;
}

}  // namespace

std::string formatNumber(float value) {
    if (value == 0 || std::fpclassify(value) == FP_SUBNORMAL) return " 0 ";
    if (std::isnan(value)) return " NaN ";  // never stored: overflow stops first
    std::string text(1, value < 0 ? '-' : ' ');
    float magnitude = std::fabs(value);
    if (std::isinf(magnitude)) {
        text += "Inf";
    } else if (magnitude < WHOLE_LIMIT && magnitude == std::trunc(magnitude)) {
        text += std::to_string(static_cast<std::uint64_t>(magnitude));
    } else if (!appendExactFraction(magnitude, text)) {
        text += sixteenDigitForm(magnitude);
    }
    return text + " ";
}

std::string formatNumberTrimmed(float value) {
    const std::string text = formatNumber(value);
    const std::size_t first = text.find_first_not_of(' ');
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace memokit
