#include "program/number_argument.h"

#include <string>

#include "core/answer_items.h"
#include "core/failure.h"
#include "program/command_options.h"

namespace memokit {

bool isNumberArgument(std::string_view text) {
    const std::size_t end = readNumberItem(text).end;
    return end != 0 && text.find_first_not_of(" \t\n", end) == std::string_view::npos;
}

long double numberArgument(std::string_view option, std::string_view text) {
    const NumberItem item = readNumberItem(text);
    if (item.end == 0 || text.find_first_not_of(" \t\n", item.end) != std::string_view::npos) {
        throw UsageError{"option '" + std::string(option) + "' needs a number, not '" + std::string(text) + "'"};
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
        throw FailureStop{failure.code, given.spelling + " " + given.value};
    }
}
}  // namespace

float singleArgument(const GivenOption& given) { return storedArgument(given, storeSingle); }

std::int16_t integerArgument(const GivenOption& given) { return storedArgument(given, roundToInteger); }

}  // namespace memokit
