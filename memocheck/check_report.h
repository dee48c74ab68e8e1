// memocheck's two reports of a check: the short one for a person and the
// JSON document, both for standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "memocheck/memo_analysis.h"

namespace memokit::memocheck {

struct ReportNames {
    std::string table;
    std::string memo;                     // empty when the table has no memo fields and none was opened
    std::vector<std::string> memoFields;  // by memo field index
};

// A summary line, one line per problem, the unreferenced ranges, the lost
// tail, each shift with the place of its repair, then the repairs as
// "repair:" lines in the order to run them.
std::string textReport(const CheckResult& result, const ReportNames& names);

// The same as one JSON document (with a final newline); `repaired` is the
// value of its key "repaired" (what --repair did), null when not given.
std::string jsonReport(const CheckResult& result, const ReportNames& names, const std::string& repaired = "null");

// The report of a table without memo fields: nothing to check.
std::string noMemoFieldsText(const std::string& table, uint64_t records);
std::string noMemoFieldsJson(const std::string& table, uint64_t records, uint64_t recordsInHeader);

// "memoshift MEMO --insert Q --after K" (or --delete), with " -o OUTPUT"
// when one is given, the names quoted for a POSIX shell when they need it,
// their control bytes escaped.
std::string repairCommand(const Edit& edit, std::string_view memo, std::string_view output = {});
// The commands that run `repairs` in order, each on the one before's output
// (NEWMEMO-1.DBT, NEWMEMO-2.DBT, ...); the last one writes NEWMEMO.DBT.
std::vector<std::string> repairCommands(const std::vector<Edit>& repairs, std::string_view memo);

// A file name as an operand of a printed command: quoted for the shell, and
// never one that the program would read as an option.
std::string shellQuoted(std::string_view word);
// A JSON string literal: valid UTF-8 as it stands (controls escaped); a
// byte that is no UTF-8 stands for the code point of its value (Latin-1),
// escaped, so that no byte is lost and the output is valid UTF-8.
std::string jsonString(std::string_view bytes);

std::string_view problemKindName(Problem::Kind kind);

}  // namespace memokit::memocheck
