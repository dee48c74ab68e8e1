// memocheck's command line and the pieces of its reports: the memo file's
// name, shell and JSON quoting, and the shifts with their repair lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memocheck/arguments.h"
#include "memocheck/check_report.h"

namespace memokit::memocheck {
namespace {

// The words through the shared parser with memocheck's table, then its checks.
Arguments argumentsOf(std::vector<std::string> words) {
    // The vector holds bare pointers into the strings of `words`. That parameter is a copy owned
    // by this function, so they stay valid until the return. No program name goes in front: the
    // first word given is already an argument.
    std::vector<char*> argv;
    // Taken by reference: a loop copy would die at the end of each round and leave its pointer in
    // `argv` dangling.
    for (std::string& word : words)
        argv.push_back(word.data());
    return readArguments(parseCommandLine(argv, OPTIONS));
}

TEST(MemocheckArgumentsTest, ReadsTheTableAndTheOptionsInAnyOrder) {
    struct Case {
        std::vector<std::string> words;
        std::string table;
        // Empty when no `--memo` was given; the parser does not fill in a name derived from the
        // table.
        std::optional<std::string> memo;
        bool json;
    };
    // The last two rows mark the edge of what counts as an option: after `--` a word with a
    // leading dash is the table, and `./-` is an ordinary file name although a bare `-` is
    // refused.
    const Case cases[] = {
        {{"T.DBF"}, "T.DBF", std::nullopt, false},
        {{"--json", "T.DBF"}, "T.DBF", std::nullopt, true},
        {{"T.DBF", "--memo", "M.DBT", "--json"}, "T.DBF", "M.DBT", true},
        {{"--memo=M.DBT", "T.DBF"}, "T.DBF", "M.DBT", false},
        {{"--", "-odd.dbf"}, "-odd.dbf", std::nullopt, false},
        {{"./-"}, "./-", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const Arguments arguments = argumentsOf(c.words);
        EXPECT_EQ(arguments.table, c.table);
        EXPECT_EQ(arguments.memo, c.memo);
        EXPECT_EQ(arguments.json, c.json);
    }
}

TEST(MemocheckArgumentsTest, RefusesWithAReason) {
    // Rows that look alike take different paths: `--memo` as the last word has no value at all,
    // while `--memo=` has an empty one and gets its own message. The separate and the joined
    // spelling count as the same option, so mixing them is still a repetition.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "no table given"},
        {{"A", "B"}, "one table only, not also 'B'"},
        {{"A", "-x"}, "unknown option '-x'"},
        {{"A", "--memo"}, "option '--memo' needs a value"},
        {{"A", "--memo="}, "option '--memo' needs a file name"},
        {{""}, "the table's name is empty"},
        {{"A", "--memo", "X", "--memo=Y"}, "option '--memo' is given twice"},
        {{"A", "--json=yes"}, "option '--json' takes no value"},
        // Standard input cannot be read at offsets.
        {{"-"},
         "'-' (standard input) cannot be a table or a memo file, which are read at offsets; ./- names a file called -"},
        {{"A", "--memo", "-"},
         "'-' (standard input) cannot be a table or a memo file, which are read at offsets; ./- names a file called -"},
    };
    for (const auto& [words, says] : cases) {
        // A row that is accepted reaches ADD_FAILURE, which records the failure without leaving
        // the loop, so the later rows still run. An exception of another type is not caught here.
        try {
            argumentsOf(words);
            ADD_FAILURE() << "taken: " << says;
        } catch (const UsageError& error) {
            EXPECT_EQ(error.message, says);
        }
    }
}

TEST(MemocheckArgumentsTest, TheMemoFileIsTheTablesNameWithDbt) {
    // Only the last extension of the last path component is replaced, and the new one is upper
    // case whatever the old one was. The dot in `a.b/` belongs to a directory and the leading dot
    // of `.hidden` starts a name, so both names get `.DBT` appended instead.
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
    // No escape works inside single quotes, so the quoting closes, adds a backslashed quote and
    // opens again: 'it' then \' then 's'.
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuoted(""), "''");
    EXPECT_EQ(shellQuoted("-x.DBT"), "./-x.DBT");  // never read as an option
    // The `./` has to stand inside the quotes: the shell strips quotes before the program sees the
    // word, so quoting alone would not stop it from looking like an option.
    EXPECT_EQ(shellQuoted("--memo x"), "'./--memo x'");
    EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // JSON forbids raw control characters in a string. The newline takes the same four-digit form
    // as the others, not the short `\n`.
    EXPECT_EQ(jsonString(std::string("\x1a\n", 2)), "\"\\u001a\\u000a\"");
    EXPECT_EQ(shellQuoted("a\x1b[2J.DBT"), "'a'$'\\033''[2J.DBT'");  // pasted, it is the name again
    // Valid UTF-8 as it stands; a byte that is none as the Latin-1 code point of its value, escaped.
    EXPECT_EQ(jsonString("caf\xc3\xa9.DBF"), "\"caf\xc3\xa9.DBF\"");
    // 0xE9 would open a three-byte UTF-8 sequence, but a full stop follows, so the byte stands
    // alone and becomes U+00E9.
    EXPECT_EQ(jsonString("caf\xe9.DBF"), "\"caf\\u00e9.DBF\"");
    EXPECT_EQ(jsonString("M\x81ller"), "\"M\\u0081ller\"");
    // Both sequences are valid UTF-8 and are escaped all the same: a terminal may act on the
    // first, and some readers take the second for a line end.
    EXPECT_EQ(jsonString("\xc2\x9b\xe2\x80\xa8"), "\"\\u009b\\u2028\"");  // C1 CSI, line separator
}

// Two damages: 2 blocks lost before block 9, whose place is uncertain, and
// 3 blocks too many before block 30; the repairs run from the end backwards.
CheckResult shiftedResult() {
    CheckResult result;
    result.recordsChecked = 6;
    result.recordsInHeader = 6;
    result.memos = 6;
    Problem problem(Problem::Kind::Misalignment);
    problem.record = 3;
    problem.field = 0;
    problem.block = 9;
    // For a misalignment this is the block where the memo really lies: pointer 9 less the 2 lost
    // blocks gives 7, shown as `memo_at` in the JSON.
    problem.extra = 7;
    result.problems.push_back(problem);
    Shift lost;
    lost.fromBlock = 9;
    lost.record = 3;
    // Positive means blocks lost, so memos lie below their pointers; negative means blocks too
    // many.
    lost.shift = 2;
    lost.stretchShift = 2;
    lost.afterLow = 4;
    lost.afterHigh = 6;
    lost.uncertain = true;
    lost.showFrom = 5;
    lost.showTo = 7;
    lost.recordsInDoubt = {2};
    lost.repair = Edit{4, 2, true};
    Shift extra;
    extra.fromBlock = 30;
    extra.record = 5;
    extra.shift = -3;
    // The running total at this place, not this damage alone: 2 lost and 3 too many make 2 - 3 =
    // -1. The text adds its "in all" remark here because the total differs from `shift`; for the
    // first damage both are 2.
    extra.stretchShift = -1;
    extra.afterLow = 20;
    extra.afterHigh = 20;
    extra.repair = Edit{20, 3, false};
    result.shifts = {lost, extra};
    // Working from the end keeps the earlier block numbers valid. Were the 2 blocks inserted after
    // block 4 first, the place for the cut would move from 20 to 22.
    result.repairs = {Edit{20, 3, false}, Edit{4, 2, true}};
    return result;
}

TEST(MemocheckReportTest, TheRepairsRunInOrderEachOnTheOnesOutput) {
    // The blank in the memo's name makes the quoting show up in the commands. Field numbers in the
    // result are indexes into the list of names, counted from 0, while records print as they are.
    const ReportNames names{"data/T.DBF", "data/my T.DBT", {"NOTES"}};
    // Compared whole, so order and wording both count. The first command writes NEWMEMO-1.DBT and
    // the second reads it. The problem count comes from `problems`; the two shifts do not add to
    // it.
    EXPECT_EQ(textReport(shiftedResult(), names),
              "data/T.DBF: 6 records, 6 memos, 1 problem, 0 unreferenced blocks with 0 printable bytes\n"
              "record 3 NOTES: block 9 is shifted: its memo lies at block 7\n"
              "shift: from block 9 (record 3 NOTES) on, 2 blocks lost\n"
              "  the damage lies after a block from 4 to 6; the repair inserts 2 blocks after block 4\n"
              "  uncertain: other places fit as well; after the repair the memo of record 2 may be a neighbour's; "
              "the blocks: memoscan 'data/my T.DBT' --from 5 --to 7\n"
              "shift: from block 30 (record 5 NOTES) on, 3 blocks too many (in all the memos lie 1 block above "
              "their pointers)\n"
              "  the damage lies after a block from 20 to 20; the repair leaves out 3 blocks after block 20\n"
              "repair: memoshift 'data/my T.DBT' --delete 3 --after 20 -o NEWMEMO-1.DBT\n"
              "repair: memoshift NEWMEMO-1.DBT --insert 2 --after 4\n"
              "  then check the repaired copy: memocheck data/T.DBF --memo NEWMEMO.DBT\n");

    const std::string json = jsonReport(shiftedResult(), names);
    // Each part is searched for on its own, so their order in the output is not checked.
    for (const char* part :
         {"\"shifts\": [\n  {\"from_block\": 9, \"shift\": 2, \"stretch_shift\": 2, \"record\": 3, \"field\": \"NOTES\", "
          "\"after_range\": [4, 6], \"uncertain\": true, \"records_in_doubt\": [2], \"records_lost\": [], "
          "\"show_blocks\": [5, 7], \"repair\": {\"mode\": \"insert\", \"after\": 4, \"count\": 2}, \"no_repair\": null}",
          "\"repairs\": [\n  {\"mode\": \"delete\", \"after\": 20, \"count\": 3, \"command\": \"memoshift 'data/my T.DBT' "
          "--delete 3 --after 20 -o NEWMEMO-1.DBT\"},\n  {\"mode\": \"insert\", \"after\": 4, \"count\": 2, "
          "\"command\": \"memoshift NEWMEMO-1.DBT --insert 2 --after 4\"}\n ]",
          // The first shift for the callers of one, its repair run on the memo file alone.
          "\"misalignment\": {\"from_block\": 9,",
          "\"repair\": {\"mode\": \"insert\", \"after\": 4, \"count\": 2, \"command\": \"memoshift 'data/my T.DBT' "
          "--insert 2 --after 4\"}",
          "{\"kind\": \"misalignment\", \"record\": 3, \"field\": \"NOTES\", \"block\": 9, "
          "\"deleted\": false, \"memo_at\": 7}"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
    // Guards the layout: a comma that ends a line must have no blank after it.
    EXPECT_EQ(json.find(", \n"), std::string::npos);
}

TEST(MemocheckReportTest, ACopyOrTheRestOfAnotherMemoIsNamedInDoubt) {
    CheckResult result;
    result.recordsChecked = 3;
    result.recordsInHeader = 3;
    result.memos = 3;
    MemoInDoubt copy;
    copy.record = 3;
    copy.field = 1;
    copy.deleted = true;
    copy.block = 5;
    copy.otherRecord = 1;
    copy.otherField = 0;
    copy.otherBlock = 4;
    result.copiedMemos = {copy};
    // Starts from `copy`, so field 1 (MORE) and the other memo, record 1 field 0 (NOTES), carry
    // over. `otherBlock` changes its meaning with the list: the block copied from in
    // `copiedMemos`, the first junk block in `brokenMemoRests`.
    MemoInDoubt rest = copy;
    rest.record = 2;
    rest.deleted = false;
    rest.block = 9;
    rest.otherBlock = 7;
    result.brokenMemoRests = {rest};
    const ReportNames names{"T.DBF", "T.DBT", {"NOTES", "MORE"}};
    const std::string text = textReport(result, names);
    // One search over both lines also fixes their order and that nothing stands between them. The
    // leading newline ties the match to the start of a line.
    EXPECT_NE(text.find("\ndoubled block: record 3 MORE (deleted): block 5 holds the bytes of block 4, the memo of "
                        "record 1 NOTES; in doubt: its memo may be that copy, not its own\n"
                        "behind junk: record 2 MORE: block 9 lies right behind the zero or garbage blocks from "
                        "block 7 that break the memo of record 1 NOTES; in doubt: its memo may be the rest of that "
                        "one\n"),
              std::string::npos)
        << text;
    const std::string json = jsonReport(result, names);
    EXPECT_NE(json.find("\"copied_memos\": [\n  {\"record\": 3, \"field\": \"MORE\", \"deleted\": true, \"block\": 5, "
                        "\"copy_of_record\": 1, \"copy_of_field\": \"NOTES\", \"copy_of_block\": 4}\n ]"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"broken_memo_rests\": [\n  {\"record\": 2, \"field\": \"MORE\", \"deleted\": false, "
                        "\"block\": 9, \"rest_of_record\": 1, \"rest_of_field\": \"NOTES\", \"junk_from\": 7}\n ]"),
              std::string::npos)
        << json;
}

TEST(MemocheckReportTest, BlocksMissingAmongTheMemosNameTheirRecords) {
    CheckResult result;
    result.recordsChecked = 9;
    result.recordsInHeader = 9;
    result.memos = 9;
    // The count of blocks, then the records whose memos are in doubt; the records are named
    // without any `Shift` or `Problem` in the result.
    result.missingBlocks = MissingBlocks{2, {7, 9}};
    const ReportNames names{"T.DBF", "T.DBT", {"NOTES"}};
    const std::string text = textReport(result, names);
    EXPECT_NE(text.find("\nblocks missing: the header counts 2 blocks beyond the file, and no pointer lies there; in "
                        "doubt: were they lost among the last memos, the memo of records 7, 9 may be a neighbour's or "
                        "none\n"),
              std::string::npos)
        << text;
    const std::string json = jsonReport(result, names);
    EXPECT_NE(json.find("\"missing_blocks\": {\"count\": 2, \"records_in_doubt\": [7, 9]}"), std::string::npos) << json;
}

TEST(MemocheckReportTest, AShiftWithoutASafeRepairSaysWhy) {
    CheckResult result = shiftedResult();
    // The report does not derive `repairs` from the shifts, so dropping this repair means setting
    // the reason and shortening the list below as well.
    result.shifts[1].repair.reset();
    result.shifts[1].noRepair = "it would leave the memo of record 6 worse";
    result.repairs = {Edit{4, 2, true}};
    result.shifts[0].uncertain = false;  // a sure place still names the records of its range
    result.shifts[0].recordsInDoubt = {1, 2};
    const ReportNames names{"T.DBF", "T.DBT", {"NOTES"}};
    const std::string text = textReport(result, names);
    // The doubt follows the repair line directly, which shows that a certain place gets neither
    // the "uncertain" line nor a memoscan command.
    EXPECT_NE(text.find("the repair inserts 2 blocks after block 4\n"
                        "  in doubt: after the repair the memo of records 1, 2 may be a neighbour's or none\n"),
              std::string::npos)
        << text;
    // With a single repair left there is no intermediate file: the command runs on the memo file
    // itself and has no `-o`.
    EXPECT_NE(text.find("  the damage lies after a block from 20 to 20\n"
                        "  no safe repair is known: it would leave the memo of record 6 worse\n"
                        "repair: memoshift T.DBT --insert 2 --after 4\n"),
              std::string::npos)
        << text;
    const std::string json = jsonReport(result, names);
    EXPECT_NE(json.find("\"repair\": null, \"no_repair\": \"it would leave the memo of record 6 worse\"}"),
              std::string::npos)
        << json;
}

}  // namespace
}  // namespace memokit::memocheck
