// The command-line mode's option parser and its number arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "program/command_options.h"
#include "program/number_argument.h"

namespace memokit {
namespace {

// Each entry holds the long name, the letter and whether a value follows. A letter of 0, as for
// from, leaves the long form only.
constexpr OptionEntry TABLE[] = {
    {"help", 'h', false}, {"quiet", 'q', false}, {"erase", 'e', false}, {"from", 0, true}, {"output", 'o', true},
};

// The options as "name=value" (or "name" for a flag), then "| operands".
std::string parsed(std::vector<std::string> words) {
    // The pointers lead into the strings of words, which is this function's own copy and outlives
    // the parsed line. Changing words after this loop could leave them dangling.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    const CommandLine line = parseCommandLine(argv, TABLE);
    std::string text;
    for (const GivenOption& o : line.options) {
        // An option with an empty value prints like a flag, so --from= shows up as plain from.
        text += std::string(o.name) + (o.value.empty() ? "" : "=" + o.value) + " ";
    }
    text += "|";
    for (const std::string& operand : line.operands)
        text += " " + operand;
    return text;
}

// Gives the message of the usage error, or the empty string when the words parse, so a wrongly
// accepted case shows as a mismatch.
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
    // Letters can be joined until one takes a value, which then claims the rest of the word:
    // -qoOUT is quiet, then output with OUT. A repeated option is kept each time, in order. After
    // -- each word is an operand, and a lone - is one anywhere.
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
    // In a group of letters the message names the one at fault: -qx complains about -x, since q is
    // known.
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
    // D marks an exponent just as E does, and a bare & means octal like &O and &Q, which is why
    // &17 passes and &8 does not. Spaces may surround a number but not split it.
    for (const char* text : {"0", "12", "-1", "+7", "1.5", "-.5", "1.", "1.5E3", "5D2", "2e-3", "&HFF", "&hffff",
                             "&O17", "&Q7", "&17", "&B101", " 42 ", "1234567890123456789"}) {
        // Only the form is judged here: the nineteen-digit number passes, though numberArgument
        // refuses it as too large.
        EXPECT_TRUE(isNumberArgument(text)) << text;
    }
    for (const char* text : {"", " ", "abc", "12abc", "1.2.3", "1,5", ".", "-", "5E", "5E+", "&", "&H", "&HG", "&B2",
                             "&8", "0x10", "1 2"}) {
        EXPECT_FALSE(isNumberArgument(text)) << text;
    }
}

TEST(NumberArgumentTest, ValuesAreTheDialoguesAndNonNumbersAreUsageErrors) {
    // Hexadecimal numbers are read as signed 16-bit values, so all sixteen bits set gives -1.
    EXPECT_EQ(numberArgument("--to", "&HFFFF"), -1);
    EXPECT_EQ(numberArgument("--to", "1.5E3"), 1500);
    // Zero as written stays zero, however it is written.
    for (const char* zero : {"0000000000000000000", "0E400", "0.0E-999", "&H0000"})
        EXPECT_EQ(numberArgument("--to", zero), 0) << zero;
    // The largest power of ten taken; 1E307 is refused in the next test.
    EXPECT_EQ(numberArgument("--to", "1E306"), 1E306L);
    try {
        numberArgument("--after", "12abc");
        // Reached only if nothing was thrown; without it a wrongly accepted word would pass
        // unnoticed.
        ADD_FAILURE() << "12abc taken as a number";
    } catch (const UsageError& error) {
        EXPECT_EQ(error.message, "option '--after' needs a number, not '12abc'");
    }
}

// What the dialogue's rule reads as 0 (and keeps so) must not mean block 0 here.
TEST(NumberArgumentTest, NumbersBeyondTheRuleAreUsageErrorsNamingTheOption) {
    // The prefixed numbers each need 17 bits: &H10000 and &O200000 are both 65536, and seventeen
    // binary ones make 131071. 0.1E-306 is 1E-307 written another way, so the value counts and not
    // the written exponent.
    for (const char* text : {"99999999999999999999", "1234567890123456789", "1E307", "1E-307", "1E325", "5E999",
                             "0.1E-306", "&H10000", "&O200000", "&B11111111111111111"}) {
        // The form is accepted first, so the refusal that follows can only concern the size.
        EXPECT_TRUE(isNumberArgument(text)) << text;
        try {
            numberArgument("--after", text);
            ADD_FAILURE() << text << " taken as a number";
        } catch (const UsageError& error) {
            // rfind with a start of 0 can match only at the very beginning, so this tests for a
            // prefix and leaves the rest of the message open.
            EXPECT_EQ(
                error.message.rfind("option '--after': '" + std::string(text) + "' is beyond the numbers read", 0), 0)
                << error.message;
        }
    }
}

}  // namespace
}  // namespace memokit
