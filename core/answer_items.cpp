#include "core/answer_items.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/numeric.h"

namespace memokit {
namespace {

constexpr std::string_view BLANKS = " \t\n";
constexpr int MAX_DIGITS = 18;  // an 18-digit integer is exact in 64 bits
constexpr int MAX_EXPONENT = 324;
constexpr int MAX_SCALE = 306;
constexpr int EXACT_POWER_LIMIT = 27;  // 10^27 is the last exact power of ten
constexpr std::uint32_t MAX_WORD = 65535;
constexpr int OCTAL = 8;
// Halfway between the largest single and 2^128: from here on rounding overflows.
constexpr long double SINGLE_OVERFLOW = 0x1.ffffffp127L;

std::string_view skipBlanks(std::string_view line) {
    std::size_t start = line.find_first_not_of(BLANKS);
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of the radix, or -1.
int digitValue(char c, int radix) {
    int value = -1;
    if (isDigit(c)) value = c - '0';
    if (upperCaseLetter(c) >= 'A' && upperCaseLetter(c) <= 'F') value = upperCaseLetter(c) - 'A' + 10;
    return value < radix ? value : -1;
}

int radixOf(char letter) {
    switch (upperCaseLetter(letter)) {
        case 'H': return 16;
        case 'O':
        case 'Q': return OCTAL;
        case 'B': return 2;
        default: return 0;
    }
}

// The text after "&": a 16-bit word read as a signed number.
long double parseWordForm(std::string_view text) {
    int radix = text.empty() ? 0 : radixOf(text.front());
    if (radix != 0) {
        text.remove_prefix(1);
    } else {
        radix = OCTAL;
    }
    std::uint32_t word = 0;
    std::size_t i = 0;
    for (; i < text.size() && digitValue(text[i], radix) >= 0; ++i) {
        word = word * radix + digitValue(text[i], radix);
        if (word > MAX_WORD) return 0;
    }
    if (i == 0) return 0;
    return static_cast<std::int16_t>(word);  // two's complement: 65535 -> -1
}

// value x 10^scale in exact powers of ten, dividing for a negative scale
// rather than multiplying by an inexact 10^-n.
long double scaleByPowerOfTen(long double value, int scale) {
    int rest = scale % EXACT_POWER_LIMIT;
    value = rest >= 0 ? value * exactPowerOfTen(rest) : value / exactPowerOfTen(-rest);
    const long double step = exactPowerOfTen(EXACT_POWER_LIMIT);
    for (int steps = scale / EXACT_POWER_LIMIT; steps > 0; --steps)
        value *= step;
    for (int steps = scale / EXACT_POWER_LIMIT; steps < 0; ++steps)
        value /= step;
    return value;
}

bool takeSign(std::string_view& text) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
    bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

// The decimal form; 0 for every answer that is no number.
long double parseDecimalForm(std::string_view text) {
    bool negative = takeSign(text);
    std::uint64_t digits = 0;
    int count = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    for (; !text.empty(); text.remove_prefix(1)) {
        char c = text.front();
        if (c == '.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (!isDigit(c)) break;
        if (++count > MAX_DIGITS) return 0;  // leading zeros count too
        digits = digits * 10 + (c - '0');
        fractionDigits += inFraction ? 1 : 0;
    }
    if (count == 0) return 0;

    int exponent = 0;
    if (!text.empty() && (upperCaseLetter(text.front()) == 'E' || upperCaseLetter(text.front()) == 'D')) {
        text.remove_prefix(1);
        bool negativeExponent = takeSign(text);
        if (text.empty() || !isDigit(text.front())) return 0;  // "5E"
        for (; !text.empty() && isDigit(text.front()); text.remove_prefix(1)) {
            exponent = exponent * 10 + (text.front() - '0');
            if (exponent > MAX_EXPONENT) return 0;
        }
        if (negativeExponent) exponent = -exponent;
    }
    int scale = exponent - fractionDigits;
    if (scale < -MAX_SCALE || scale > MAX_SCALE) return 0;
    long double magnitude = scaleByPowerOfTen(static_cast<long double>(digits), scale);
    return negative ? -magnitude : magnitude;
}

}  // namespace

std::string parseTextItem(std::string_view line) {
    std::string_view text = skipBlanks(line);
    if (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
        return std::string(text.substr(0, text.find('"')));
    }
    return std::string(text.substr(0, text.find(',')));
}

long double parseNumberItem(std::string_view line) {
    std::string_view text = skipBlanks(line);
    if (!text.empty() && text.front() == '&') return parseWordForm(text.substr(1));
    return parseDecimalForm(text);
}

float storeSingle(long double value) {
    if (std::fabs(value) >= SINGLE_OVERFLOW) runTimeFailure(FAIL_OVERFLOW);
    return static_cast<float>(value);  // the conversion rounds to nearest, even
}

std::int16_t roundToInteger(long double value) {
    long double whole = roundHalfEven(value);
    if (!(whole >= std::numeric_limits<std::int16_t>::min() && whole <= std::numeric_limits<std::int16_t>::max())) {
        runTimeFailure(FAIL_OVERFLOW);
    }
    return static_cast<std::int16_t>(whole);
}

}  // namespace memokit
