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

// The text after "&": a 16-bit word read as a signed number. `end` is the
// count of characters read after the "&": the radix letter and every digit.
NumberItem parseWordForm(std::string_view text) {
    NumberItem item;
    std::size_t at = 0;
    int radix = text.empty() ? 0 : radixOf(text.front());
    if (radix != 0) {
        at = 1;
    } else {
        radix = OCTAL;
    }
    std::uint32_t word = 0;
    bool tooLarge = false;
    const std::size_t first = at;
    for (; at < text.size() && digitValue(text[at], radix) >= 0; ++at) {
        word = word * radix + digitValue(text[at], radix);
        tooLarge = tooLarge || word > MAX_WORD;
        if (tooLarge) word = 0;
    }
    if (at == first) return item;  // no digit: no number
    item.end = at;
    if (!tooLarge) item.value = static_cast<std::int16_t>(word);  // two's complement: 65535 -> -1
    return item;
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

// The decimal form; 0 for every answer that is no number. `end` counts
// the characters of the form, also of one whose value is 0 for its size.
NumberItem parseDecimalForm(std::string_view line) {
    NumberItem item;
    std::string_view text = line;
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
        // Leading zeros count too; beyond the limit only the form is read on.
        if (++count <= MAX_DIGITS) digits = digits * 10 + (c - '0');
        fractionDigits += inFraction ? 1 : 0;
    }
    if (count == 0) return item;

    int exponent = 0;
    bool exponentTooLarge = false;
    if (!text.empty() && (upperCaseLetter(text.front()) == 'E' || upperCaseLetter(text.front()) == 'D')) {
        text.remove_prefix(1);
        bool negativeExponent = takeSign(text);
        if (text.empty() || !isDigit(text.front())) return item;  // "5E"
        for (; !text.empty() && isDigit(text.front()); text.remove_prefix(1)) {
            if (!exponentTooLarge) exponent = exponent * 10 + (text.front() - '0');
            exponentTooLarge = exponentTooLarge || exponent > MAX_EXPONENT;
        }
        if (negativeExponent) exponent = -exponent;
    }
    item.end = line.size() - text.size();
    int scale = exponent - fractionDigits;
    if (count > MAX_DIGITS || exponentTooLarge || scale < -MAX_SCALE || scale > MAX_SCALE) return item;
    long double magnitude = scaleByPowerOfTen(static_cast<long double>(digits), scale);
    item.value = negative ? -magnitude : magnitude;
    return item;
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

NumberItem readNumberItem(std::string_view line) {
    const std::string_view text = skipBlanks(line);
    const std::size_t blanks = line.size() - text.size();
    NumberItem item;
    if (!text.empty() && text.front() == '&') {
        item = parseWordForm(text.substr(1));
        if (item.end != 0) item.end += 1;  // the "&"
    } else {
        item = parseDecimalForm(text);
    }
    if (item.end != 0) item.end += blanks;
    return item;
}

long double parseNumberItem(std::string_view line) { return readNumberItem(line).value; }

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
