// The command line of the command-line mode: words cut from the input at
// NUL bytes. parseCommandLine either gives options and operands or refuses
// with a reason, never anything else; every operand is one of the words as
// typed, every option one of the table's with a value exactly when it takes
// one. A number argument is taken exactly when it is wholly a number.
// memocheck's table and checks: its one table is one of the words, its memo
// file a word or the value of a --memo=FILE word.
// fuzz-sources: memocheck/arguments.cpp
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memocheck/arguments.h"
#include "program/command_options.h"
#include "program/number_argument.h"

namespace {

using memokit::OptionEntry;

constexpr OptionEntry TABLE[] = {
    {"from", 0, true},     {"to", 0, true},       {"erase", 'e', false}, {"dry-run", 'n', false},
    {"quiet", 'q', false}, {"output", 'o', true}, {"help", 'h', false},  {"version", 'V', false},
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "command line property broken: %s\n", what);
    std::abort();
}

const OptionEntry* entryNamed(std::string_view name) {
    for (const OptionEntry& entry : TABLE)
        if (entry.longName == name) return &entry;
    return nullptr;
}

bool isOneOf(const std::string& text, const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (word == text) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());

    try {
        const memokit::CommandLine line = memokit::parseCommandLine(argv, TABLE);
        if (line.operands.size() > words.size()) fail("more operands than words");
        for (const std::string& operand : line.operands)
            if (!isOneOf(operand, words)) fail("an operand that is no word");
        for (const memokit::GivenOption& given : line.options) {
            const OptionEntry* entry = entryNamed(given.name);
            if (!entry) fail("an option outside the table");
            if (!entry->takesValue && !given.value.empty()) fail("a flag with a value");
            if (given.spelling.empty()) fail("an option without its spelling");
        }
    } catch (const memokit::UsageError& error) {
        if (error.message.empty()) fail("a refusal without a reason");
    }

    try {
        const memokit::memocheck::Arguments arguments =
            memokit::memocheck::readArguments(memokit::parseCommandLine(argv, memokit::memocheck::OPTIONS));
        if (arguments.table.empty() || !isOneOf(arguments.table, words)) fail("memocheck's table is no word");
        if (arguments.memo) {
            bool found = isOneOf(*arguments.memo, words);
            for (const std::string& w : words)
                found = found || w == "--memo=" + *arguments.memo;
            if (arguments.memo->empty() || !found) fail("memocheck's memo file is no word");
        }
    } catch (const memokit::UsageError& error) {
        if (error.message.empty()) fail("memocheck: a refusal without a reason");
    }

    for (const std::string& w : words) {
        const bool number = memokit::isNumberArgument(w);
        try {
            (void)memokit::numberArgument("--from", w);
            if (!number) fail("a number taken from a text that is not wholly one");
        } catch (const memokit::UsageError& error) {
            if (number) fail("a number refused");
            if (error.message.empty()) fail("a refusal without a reason");
        }
    }
    return 0;
}
