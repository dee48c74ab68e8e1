/*
 * Turns an option's text into a number, holding it to stricter rules than the dialogue's parser
 * does. numberArgument() raises a UsageError for text that is no number or lies beyond the rule,
 * and the two functions at the end narrow its result to a float or a 16-bit integer. Only that
 * narrowing ends in a FailureStop, so the two kinds of refusal stay distinct.
 */
#include "program/number_argument.h"

#include <cctype>
#include <string>

#include "core/answer_items.h"
#include "core/failure.h"
#include "core/shell_quoting.h"
#include "program/command_options.h"

namespace memokit {

bool isNumberArgument(std::string_view text) {
    const std::size_t end = readNumberItem(text).end;
    // An end of 0 means that no number was read; otherwise nothing but blanks may follow it.
    return end != 0 && text.find_first_not_of(" \t\n", end) == std::string_view::npos;
}

bool isBeyondNumberRule(std::string_view text) {
    if (!isNumberArgument(text) || readNumberItem(text).value != 0) return false;
    text = text.substr(text.find_first_not_of(" \t\n"));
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
        // In the decimal form the exponent's digits cannot make a zero into something else: 0E5
        // stops here as a true 0, while 1E400 has already returned true at its 1. After "&", D and
        // E are hexadecimal digits and are examined like the others.
        if (text.front() != '&' && (c == 'E' || c == 'e' || c == 'D' || c == 'd')) break;
        if (std::isxdigit(static_cast<unsigned char>(c)) && c != '0') return true;
    }
    return false;
}

long double numberArgument(std::string_view option, std::string_view text) {
    const NumberItem item = readNumberItem(text);
    if (item.end == 0 || text.find_first_not_of(" \t\n", item.end) != std::string_view::npos) {
        throw UsageError{"option '" + std::string(option) + "' needs a number, not " + shellEscapedAlways(text)};
    }
    if (isBeyondNumberRule(text)) {
        throw UsageError{"option '" + std::string(option) + "': " + shellEscapedAlways(text) +
                         " is beyond the numbers read (at most 18 digits, a power of ten from -306 to 306, "
                         "&HFFFF at most)"};
    }
    return item.value;
}

namespace {
// The conversion's failure stop, naming the argument.
template <class Store>
auto storedArgument(const GivenOption& given, Store store) {
    const long double value = numberArgument(given.spelling, given.value);
    try {
        return store(value);
    } catch (const FailureStop& failure) {
        // The code is kept; the text is added here because the store function sees only a value,
        // not the option it came from.
        throw FailureStop{failure.code, given.spelling + " " + shellEscaped(given.value)};
    }
}
}  // namespace

float singleArgument(const GivenOption& given) { return storedArgument(given, storeSingle); }

std::int16_t integerArgument(const GivenOption& given) { return storedArgument(given, roundToInteger); }

}  // namespace memokit
