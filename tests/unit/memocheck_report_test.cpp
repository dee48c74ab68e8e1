// memocheck's command line and the pieces of its reports: the memo file's
// name, shell and JSON quoting, and the misalignment with its repair line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memocheck/arguments.h"
#include "memocheck/check_report.h"

namespace memokit::memocheck {
namespace {

// The words through the shared parser with memocheck's table, then its checks.
Arguments argumentsOf(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    return readArguments(parseCommandLine(argv, OPTIONS));
}

TEST(MemocheckArgumentsTest, ReadsTheTableAndTheOptionsInAnyOrder) {
    struct Case {
        std::vector<std::string> words;
        std::string table;
        std::optional<std::string> memo;
        bool json;
    };
    const Case cases[] = {
        {{"T.DBF"}, "T.DBF", std::nullopt, false},
        {{"--json", "T.DBF"}, "T.DBF", std::nullopt, true},
        {{"T.DBF", "--memo", "M.DBT", "--json"}, "T.DBF", "M.DBT", true},
        {{"--memo=M.DBT", "T.DBF"}, "T.DBF", "M.DBT", false},
        {{"--", "-odd.dbf"}, "-odd.dbf", std::nullopt, false},
        {{"-"}, "-", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const Arguments arguments = argumentsOf(c.words);
        EXPECT_EQ(arguments.table, c.table);
        EXPECT_EQ(arguments.memo, c.memo);
        EXPECT_EQ(arguments.json, c.json);
    }
}

TEST(MemocheckArgumentsTest, RefusesWithAReason) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "no table given"},
        {{"A", "B"}, "one table only, not also 'B'"},
        {{"A", "-x"}, "unknown option '-x'"},
        {{"A", "--memo"}, "option '--memo' needs a value"},
        {{"A", "--memo="}, "option '--memo' needs a file name"},
        {{""}, "the table's name is empty"},
        {{"A", "--memo", "X", "--memo=Y"}, "option '--memo' is given twice"},
        {{"A", "--json=yes"}, "option '--json' takes no value"},
    };
    for (const auto& [words, says] : cases) {
        try {
            argumentsOf(words);
            ADD_FAILURE() << "taken: " << says;
        } catch (const UsageError& error) {
            EXPECT_EQ(error.message, says);
        }
    }
}

TEST(MemocheckArgumentsTest, TheMemoFileIsTheTablesNameWithDbt) {
    const std::pair<const char*, const char*> cases[] = {
        {"PEOPLE.DBF", "PEOPLE.DBT"},   {"people.dbf", "people.DBT"},   {"data/T.DBF", "data/T.DBT"},
        {"TABLE", "TABLE.DBT"},         {"a.b/TABLE", "a.b/TABLE.DBT"}, {"./.hidden", "./.hidden.DBT"},
        {"X.TABLE.DBF", "X.TABLE.DBT"},
    };
    for (const auto& [table, memo] : cases)
        EXPECT_EQ(memoNameFor(table), memo) << table;
}

TEST(MemocheckReportTest, QuotesForTheShellAndForJson) {
    EXPECT_EQ(shellQuoted("data/PEOPLE.DBT"), "data/PEOPLE.DBT");
    EXPECT_EQ(shellQuoted("my memo.dbt"), "'my memo.dbt'");
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuoted(""), "''");
    EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(jsonString(std::string("\x1a\n", 2)), "\"\\u001a\\u000a\"");
    EXPECT_EQ(shellQuoted("a\x1b[2J.DBT"), "'a'$'\\033''[2J.DBT'");  // pasted, it is the name again
    // Valid UTF-8 as it stands; a byte that is none as the Latin-1 code point of its value, escaped.
    EXPECT_EQ(jsonString("caf\xc3\xa9.DBF"), "\"caf\xc3\xa9.DBF\"");
    EXPECT_EQ(jsonString("caf\xe9.DBF"), "\"caf\\u00e9.DBF\"");
    EXPECT_EQ(jsonString("M\x81ller"), "\"M\\u0081ller\"");
    EXPECT_EQ(jsonString("\xc2\x9b\xe2\x80\xa8"), "\"\\u009b\\u2028\"");  // C1 CSI, line separator
}

CheckResult shiftedResult(int shift, bool wide) {
    CheckResult result;
    result.recordsChecked = 3;
    result.recordsInHeader = 3;
    result.memos = 3;
    Problem problem(Problem::Kind::Misalignment);
    problem.record = 3;
    problem.field = 0;
    problem.block = 9;
    problem.extra = 9 - shift;
    result.problems.push_back(problem);
    Misalignment m;
    m.fromBlock = 9;
    m.shift = shift;
    m.record = 3;
    m.field = 0;
    m.after = 6;
    m.afterLow = wide ? 2 : 6;
    m.afterHigh = 7;
    m.inPlaceAtBoth = wide ? 2 : 0;
    result.misalignment = m;
    return result;
}

TEST(MemocheckReportTest, TheMisalignmentEndsWithTheMemoshiftCommand) {
    const ReportNames names{"data/T.DBF", "data/my T.DBT", {"NOTES"}};
    EXPECT_EQ(textReport(shiftedResult(2, false), names),
              "data/T.DBF: 3 records, 3 memos, 1 problem, 0 unreferenced blocks with 0 printable bytes\n"
              "record 3 NOTES: block 9 is shifted: its memo lies at block 7\n"
              "misalignment: from block 9 (record 3 NOTES) the memos lie 2 blocks below their pointers: 2 blocks lost\n"
              "  the shift began after a block from 6 to 7\n"
              "  repair: memoshift 'data/my T.DBT' --insert 2 --after 6\n"
              "  only the first shift is reported: check the repaired file again\n");
    const std::string wide = textReport(shiftedResult(-1, true), names);
    EXPECT_NE(wide.find("the memos lie 1 block above their pointers: 1 block too many\n"), std::string::npos) << wide;
    EXPECT_NE(wide.find("from 2 to 7 (wide: 2 pointers before block 9 fit both"), std::string::npos) << wide;
    EXPECT_NE(wide.find("repair: memoshift 'data/my T.DBT' --delete 1 --after 6\n"), std::string::npos) << wide;

    const std::string json = jsonReport(shiftedResult(-1, true), names);
    for (const char* part : {"\"from_block\": 9", "\"shift\": -1", "\"after_range\": [2, 7]",
                             "\"repair\": {\"mode\": \"delete\", \"after\": 6, \"count\": 1",
                             "{\"kind\": \"misalignment\", \"record\": 3, \"field\": \"NOTES\", \"block\": 9, "
                             "\"deleted\": false, \"memo_at\": 10}"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
    EXPECT_EQ(json.find(", \n"), std::string::npos);
}

}  // namespace
}  // namespace memokit::memocheck
