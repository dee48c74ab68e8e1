// The command line of the command-line mode: words cut from the input at
// NUL bytes. parseCommandLine either gives options and operands or refuses
// with a reason, never anything else; every operand is one of the words as
// typed, every option one of the table's with a value exactly when it takes
// one. A number argument is taken exactly when it is wholly a number by the
// grammar written out here apart from the parser:
// [+|-]digits[.digits][E|D[+|-]digits], or "&" with an optional radix letter
// (H, O, Q, B) and digits of that radix, blanks around it allowed.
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

// The number grammar stated apart from the parser that reads it.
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
bool isWhollyANumber(std::string_view text) {
    const std::size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
    return text.front() == '&' ? isWordForm(text) : isDecimalForm(text);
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
        const bool number = isWhollyANumber(w);
        if (memokit::isNumberArgument(w) != number) fail("the number grammar and the parser disagree");
        try {
            (void)memokit::numberArgument("--from", w);
            if (!number) fail("a number taken from a text that is not wholly one");
        } catch (const memokit::UsageError& error) {
            if (number && !memokit::isBeyondNumberRule(w)) fail("a number refused");
            if (error.message.empty()) fail("a refusal without a reason");
        }
    }
    return 0;
}
