#include "core/shell_quoting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/shell_command.h"

namespace memokit {
namespace {

TEST(ShellQuotingTest, NamesAsCoreutilsQuotesThem) {
    struct Case {
        std::string name;
        std::string escaped;
    };
    const Case cases[] = {
        {"data/PEOPLE.DBT", "data/PEOPLE.DBT"},
        {"my memo.dbt", "'my memo.dbt'"},
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"$HOME;rm", "'$HOME;rm'"},
        {"caf\xc3\xa9.DBF", "'caf\xc3\xa9.DBF'"},  // valid UTF-8 stays as it is
        {"a\x1b]0;PWNED\a\x1b[2J.DBT", "'a'$'\\033'']0;PWNED'$'\\a\\033''[2J.DBT'"},
        {"new\nline", "'new'$'\\n''line'"},
        {"caf\xe9", "'caf'$'\\351'"},  // Latin-1, no UTF-8
        {"\xc2\x9b"
         "31m",
         "$'\\302\\233''31m'"},         // C1 CSI as its two bytes
        {"\xe2\x82", "$'\\342\\202'"},  // a sequence cut short
        {"\xc0\xaf", "$'\\300\\257'"},  // an overlong slash
        {"\x7f", "$'\\177'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellEscaped(c.name), c.escaped) << c.escaped;
    }
    EXPECT_EQ(shellEscapedAlways("12abc"), "'12abc'");
    EXPECT_EQ(shellEscapedAlways("1 2"), "'1 2'");
}

// What the shell makes of the quoted form is the name, byte for byte.
TEST(ShellQuotingTest, TheShellReadsTheNameBack) {
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash to read the words";
    for (const std::string& name : {std::string("a\x1b]0;PWNED\a\x1b[2J.DBT"), std::string("it's 'x'"),
                                    std::string("caf\xe9\xc3\xa9\t\x01"), std::string("\xc2\x9b'$'\\")}) {
        const std::string command = "bash -c " + test::quoted("printf %s " + shellEscaped(name) + " | od -An -tx1");
        const std::string expected = "bash -c " + test::quoted("printf %s " + test::quoted(name) + " | od -An -tx1");
        EXPECT_EQ(test::output(command), test::output(expected)) << shellEscaped(name);
    }
}

}  // namespace
}  // namespace memokit
