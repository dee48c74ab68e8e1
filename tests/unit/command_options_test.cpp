// The command-line mode's option parser and its number arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "program/command_options.h"
#include "program/number_argument.h"

namespace memokit {
namespace {

constexpr OptionEntry TABLE[] = {
    {"help", 'h', false}, {"quiet", 'q', false}, {"erase", 'e', false}, {"from", 0, true}, {"output", 'o', true},
};

// The options as "name=value" (or "name" for a flag), then "| operands".
std::string parsed(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    const CommandLine line = parseCommandLine(argv, TABLE);
    std::string text;
    for (const GivenOption& o : line.options) {
        text += std::string(o.name) + (o.value.empty() ? "" : "=" + o.value) + " ";
    }
    text += "|";
    for (const std::string& operand : line.operands)
        text += " " + operand;
    return text;
}

std::string usageErrorOf(std::vector<std::string> words) {
    try {
        parsed(std::move(words));
    } catch (const UsageError& error) {
        return error.message;
    }
    return "";
}

TEST(CommandOptionsTest, FormsOfOptionsAndOperands) {
    struct Case {
        std::vector<std::string> words;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"a.dbt", "b.dbt"}, "| a.dbt b.dbt"},
        {{"--from", "3", "a.dbt"}, "from=3 | a.dbt"},
        {{"a.dbt", "--from=&H1F"}, "from=&H1F | a.dbt"},
        {{"--from", "-1"}, "from=-1 |"},  // a value is taken as it stands
        {{"-qe", "x"}, "quiet erase | x"},
        {{"-o", "OUT.DBT", "-oX.DBT"}, "output=OUT.DBT output=X.DBT |"},
        {{"-qoOUT", "src"}, "quiet output=OUT | src"},
        {{"--", "--quiet", "-"}, "| --quiet -"},
        {{"-"}, "| -"},
        {{"--from="}, "from |"},  // an empty value, refused later as no number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsed(c.words), c.expected) << c.words.front();
    }
}

TEST(CommandOptionsTest, UsageErrorsNameTheOption) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--frum", "3"}, "unknown option '--frum'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-qx"}, "unknown option '-x'"},
        {{"a", "--from"}, "option '--from' needs a value"},
        {{"-o"}, "option '-o' needs a value"},
        {{"--quiet=yes"}, "option '--quiet' takes no value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usageErrorOf(c.words), c.message) << c.words.front();
    }
}

TEST(NumberArgumentTest, AcceptsTheAnswerSyntaxWhole) {
    for (const char* text : {"0", "12", "-1", "+7", "1.5", "-.5", "1.", "1.5E3", "5D2", "2e-3", "&HFF", "&hffff",
                             "&O17", "&Q7", "&17", "&B101", " 42 ", "1234567890123456789"}) {
        EXPECT_TRUE(isNumberArgument(text)) << text;
    }
    for (const char* text : {"", " ", "abc", "12abc", "1.2.3", "1,5", ".", "-", "5E", "5E+", "&", "&H", "&HG", "&B2",
                             "&8", "0x10", "1 2"}) {
        EXPECT_FALSE(isNumberArgument(text)) << text;
    }
}

TEST(NumberArgumentTest, ValuesAreTheDialoguesAndNonNumbersAreUsageErrors) {
    EXPECT_EQ(numberArgument("--to", "&HFFFF"), -1);
    EXPECT_EQ(numberArgument("--to", "1.5E3"), 1500);
    EXPECT_EQ(numberArgument("--to", "1234567890123456789"), 0) << "more than 18 digits reads as 0, as typed";
    try {
        numberArgument("--after", "12abc");
        ADD_FAILURE() << "12abc taken as a number";
    } catch (const UsageError& error) {
        EXPECT_EQ(error.message, "option '--after' needs a number, not '12abc'");
    }
}

}  // namespace
}  // namespace memokit
