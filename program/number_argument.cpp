#include "program/number_argument.h"

#include <string>

#include "core/answer_items.h"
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

}  // namespace memokit
