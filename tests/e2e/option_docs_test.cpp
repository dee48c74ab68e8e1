// Each program's option table against what tells a user about its options:
// its --help, its man page and the README name the same options, so that an
// option added to a table and nowhere else (or documented and gone) is
// found here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "e2e/program_fixture.h"
#include "memocheck/arguments.h"
#include "memoscan/scan_command.h"
#include "memoshift/shift_command.h"
#include "support/command_run.h"

namespace memokit::test {
namespace {

const std::string SOURCE_DIR = MEMOKIT_SOURCE_DIR;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines that name another tool's options: cmake's, the second reader of
// tables in the worked repair, the script that prints that repair.
const char* const OTHER_TOOLS[] = {"cmake", "dbf_dump", "repair-example.sh"};

// The text without the lines that name another tool.
std::string withoutOtherTools(const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        bool other = false;
        for (const char* tool : OTHER_TOOLS)
            other = other || line.find(tool) != std::string::npos;
        if (!other) kept += line + "\n";
    }
    return kept;
}

// The options a text names: "--name" and "-x" forms, in plain text or in
// the man page's roff (where a dash is written \-).
std::set<std::string> optionsNamedIn(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\f[A-Z])"), " ");  // roff's font changes
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    std::set<std::string> named;
    const std::regex option(R"((^|[^A-Za-z0-9-])(--[a-z][a-z-]*|-[a-zA-Z])(?![A-Za-z0-9]))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        named.insert((*it)[2]);
    return named;
}

// The spellings of a table's options: --name, and -x for those with one.
std::set<std::string> spellingsOf(std::span<const OptionEntry> table) {
    std::set<std::string> spellings;
    for (const OptionEntry& entry : table) {
        spellings.insert("--" + std::string(entry.longName));
        if (entry.shortName != 0) spellings.insert(std::string("-") + entry.shortName);
    }
    return spellings;
}

struct Program {
    const char* name;
    const char* path;
    std::span<const OptionEntry> options;
};

const Program PROGRAMS[] = {
    {"memoscan", MEMOSCAN, memoscan::OPTIONS},
    {"memoshift", MEMOSHIFT, memoshift::OPTIONS},
    {"memocheck", MEMOCHECK, memocheck::OPTIONS},
};

// The long forms among a text's options.
std::set<std::string> longOnly(const std::set<std::string>& options) {
    std::set<std::string> out;
    for (const std::string& option : options)
        if (option.rfind("--", 0) == 0) out.insert(option);
    return out;
}

// Every option of any program, in its long form.
std::set<std::string> allLongOptions() {
    std::set<std::string> all;
    for (const Program& program : PROGRAMS)
        all.merge(longOnly(spellingsOf(program.options)));
    return all;
}

// --help names the program's options and no other; the man page names them
// all, and no option that no program has (memocheck's names memoshift's,
// for the repairs it prints).
TEST(OptionDocsTest, HelpAndManPageNameTheTablesOptions) {
    const std::set<std::string> all = allLongOptions();
    for (const Program& program : PROGRAMS) {
        SCOPED_TRACE(program.name);
        const std::set<std::string> table = spellingsOf(program.options);
        const CommandResult help = runCommand({program.path, "--help"});
        ASSERT_EQ(help.status, 0);
        const std::set<std::string> inHelp = optionsNamedIn(help.out);
        const std::set<std::string> inMan =
            optionsNamedIn(withoutOtherTools(fileText(SOURCE_DIR + "/man/" + program.name + ".1")));
        EXPECT_EQ(longOnly(inHelp), longOnly(table)) << "--help";
        for (const std::string& spelling : table) {
            EXPECT_TRUE(inHelp.contains(spelling)) << spelling << " in --help";
            EXPECT_TRUE(inMan.contains(spelling)) << spelling << " in the man page";
        }
        for (const std::string& option : longOnly(inMan))
            EXPECT_TRUE(all.contains(option)) << option << " in the man page is no program's option";
    }
}

// The README names options of all three programs side by side, and other
// tools' beside them: every option it names outside the other tools' lines
// is one of a table's, and every table's option is named there in one of
// its forms.
TEST(OptionDocsTest, TheReadmeNamesEveryOptionAndNoOtherOne) {
    const std::set<std::string> shortNamed = optionsNamedIn(withoutOtherTools(fileText(SOURCE_DIR + "/README.md")));
    const std::set<std::string> named = longOnly(shortNamed);
    for (const Program& program : PROGRAMS) {
        for (const OptionEntry& entry : program.options) {
            const std::string longForm = "--" + std::string(entry.longName);
            const bool shortThere = entry.shortName != 0 && shortNamed.contains(std::string("-") + entry.shortName);
            EXPECT_TRUE(named.contains(longForm) || shortThere) << program.name << " " << longForm;
        }
    }
    const std::set<std::string> all = allLongOptions();
    for (const std::string& option : named)
        EXPECT_TRUE(all.contains(option)) << option << " is no program's option";
}

}  // namespace
}  // namespace memokit::test
