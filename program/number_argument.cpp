#include "program/number_argument.h"

#include <cctype>
#include <string>

#include "core/answer_items.h"
#include "core/shell_quoting.h"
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

bool isBeyondNumberRule(std::string_view text) {
    if (!isNumberArgument(text) || parseNumberItem(text) != 0) return false;
    text = text.substr(text.find_first_not_of(BLANKS));
    // A value that is 0 as written is 0 by the rule too; any other digit
    // before the exponent (or among the "&" form's digits) is a value the
    // rule gave up on.
    std::size_t at = 0;
    if (text.front() == '&') {
        at = 1;
        if (at < text.size() && std::string_view("HhOoQqBb").find(text[at]) != std::string_view::npos) ++at;
    }
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (text.front() != '&' && (c == 'E' || c == 'e' || c == 'D' || c == 'd')) break;
        if (std::isxdigit(static_cast<unsigned char>(c)) && c != '0') return true;
    }
    return false;
}

long double numberArgument(std::string_view option, std::string_view text) {
    if (!isNumberArgument(text)) {
        throw UsageError{"option '" + std::string(option) + "' needs a number, not " + shellEscapedAlways(text)};
    }
    if (isBeyondNumberRule(text)) {
        throw UsageError{"option '" + std::string(option) + "': " + shellEscapedAlways(text) +
                         " is beyond the numbers read (at most 18 digits, a power of ten from -306 to 306, "
                         "&HFFFF at most)"};
    }
    return parseNumberItem(text);
}

}  // namespace memokit
