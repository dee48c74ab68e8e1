/*
 * Sorts the arguments into options and operands in one pass from left to right, guided by the
 * program's own option table. An option is recorded under its table entry's long name whichever
 * form was typed, so callers look for one name only; the typed spelling is kept beside it for
 * messages. Mistakes leave as UsageError, which runCommandLine catches and hands to
 * reportUsageError.
 */
#include "program/command_options.h"

#include <cstdio>

#include "core/shell_quoting.h"

namespace memokit {

namespace {
// Only the full name matches: "--vers" does not find "version".
const OptionEntry* findLong(std::span<const OptionEntry> table, std::string_view name) {
    for (const OptionEntry& entry : table) {
        if (entry.longName == name) return &entry;
    }
    return nullptr;
}

const OptionEntry* findShort(std::span<const OptionEntry> table, char name) {
    for (const OptionEntry& entry : table) {
        // A shortName of 0 marks an entry that has a long form only.
        if (entry.shortName != 0 && entry.shortName == name) return &entry;
    }
    return nullptr;
}
}  // namespace

// The arguments must begin after the program's own name, which would otherwise become the first
// operand. Options may stand between operands, and a repeated option is recorded each time, in the
// order given.
CommandLine parseCommandLine(std::span<char* const> arguments, std::span<const OptionEntry> table) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" is an operand, as in most tools.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.operands.emplace_back(argument);
            continue;
        }
        // Only the first "--" is dropped; a later one is an operand.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument[1] == '-') {
            const std::string_view body = argument.substr(2);
            const std::size_t equals = body.find('=');
            // Split at the first '=': "--name=a=b" gives the value "a=b". Without one, equals is
            // npos and substr takes the whole body.
            const std::string_view name = body.substr(0, equals);
            const OptionEntry* entry = findLong(table, name);
            if (entry == nullptr) throw UsageError{"unknown option " + shellEscapedAlways("--" + std::string(name))};
            GivenOption given{entry->longName, {}, "--" + std::string(name)};
            if (equals != std::string_view::npos) {
                if (!entry->takesValue) throw UsageError{"option '" + given.spelling + "' takes no value"};
                given.value = std::string(body.substr(equals + 1));
            } else if (entry->takesValue) {
                if (i + 1 >= arguments.size()) throw UsageError{"option '" + given.spelling + "' needs a value"};
                // The next argument is taken even if it starts with '-', and the increment keeps
                // the loop from reading it again.
                given.value = arguments[++i];
            }
            line.options.push_back(std::move(given));
            continue;
        }
        // Short options, possibly grouped; one that takes a value takes the
        // rest of the argument, or the next argument.
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const OptionEntry* entry = findShort(table, argument[at]);
            const std::string spelling = std::string("-") + argument[at];
            if (entry == nullptr) throw UsageError{"unknown option " + shellEscapedAlways(spelling)};
            GivenOption given{entry->longName, {}, spelling};
            if (entry->takesValue) {
                if (at + 1 < argument.size()) {
                    // "-n5" gives "5", but "-n=5" gives "=5", as '=' has no special meaning here.
                    given.value = std::string(argument.substr(at + 1));
                } else if (i + 1 < arguments.size()) {
                    given.value = arguments[++i];
                } else {
                    throw UsageError{"option '" + spelling + "' needs a value"};
                }
                line.options.push_back(std::move(given));
                break;
            }
            line.options.push_back(std::move(given));
        }
    }
    return line;
}

void reportUsageError(std::string_view program, std::string_view message) {
    // A string_view need not end in a null byte, hence the explicit lengths.
    std::fprintf(stderr, "%.*s: %.*s (see %.*s --help)\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(message.size()), message.data(), static_cast<int>(program.size()), program.data());
}

void refuseStandardInput(std::string_view operand, std::string_view what) {
    // A "-" after "--" is refused as well, since both arrive as the same operand.
    if (operand == "-") {
        throw UsageError{"'-' (standard input) cannot be " + std::string(what) + "; ./- names a file called -"};
    }
}

}  // namespace memokit
