#include "program/number_argument.h"

#include <string>

#include "core/answer_items.h"
#include "program/command_options.h"

namespace memokit {

namespace {
constexpr std::string_view BLANKS = " \t\n";

bool isDigitOf(char c, int radix) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value >= 0 && value < radix;
}

// The digits of a radix from `at` on; returns how many.
std::size_t digitsFrom(std::string_view text, std::size_t at, int radix) {
    std::size_t n = 0;
    while (at + n < text.size() && isDigitOf(text[at + n], radix))
        ++n;
    return n;
}

bool isWordForm(std::string_view text) {
    std::size_t at = 1;  // behind "&"
    int radix = 8;
    if (at < text.size()) {
        switch (text[at]) {
            case 'H':
            case 'h': radix = 16, ++at; break;
            case 'O':
            case 'o':
            case 'Q':
            case 'q': ++at; break;
            case 'B':
            case 'b': radix = 2, ++at; break;
            default: break;
        }
    }
    const std::size_t digits = digitsFrom(text, at, radix);
    return digits > 0 && at + digits == text.size();
}

bool isDecimalForm(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = digitsFrom(text, at, 10);
    at += digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t fraction = digitsFrom(text, at, 10);
        digits += fraction;
        at += fraction;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponent = digitsFrom(text, at, 10);
        if (exponent == 0) return false;
        at += exponent;
    }
    return at == text.size();
}
}  // namespace

bool isNumberArgument(std::string_view text) {
    const std::size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
    return text.front() == '&' ? isWordForm(text) : isDecimalForm(text);
}

long double numberArgument(std::string_view option, std::string_view text) {
    if (!isNumberArgument(text)) {
        throw UsageError{"option '" + std::string(option) + "' needs a number, not '" + std::string(text) + "'"};
    }
    return parseNumberItem(text);
}

}  // namespace memokit
