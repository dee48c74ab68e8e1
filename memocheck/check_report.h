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

// A summary line, one line per problem, the unreferenced ranges, then the
// misalignment with the memoshift command line that repairs it.
std::string textReport(const CheckResult& result, const ReportNames& names);

// The same as one JSON document (with a final newline).
std::string jsonReport(const CheckResult& result, const ReportNames& names);

// The report of a table without memo fields: nothing to check.
std::string noMemoFieldsText(const std::string& table, uint64_t records);
std::string noMemoFieldsJson(const std::string& table, uint64_t records, uint64_t recordsInHeader);

// "memoshift MEMO --insert Q --after K" (or --delete), the name quoted for
// a POSIX shell when it needs it, its control bytes escaped.
std::string repairCommand(const Misalignment& misalignment, std::string_view memo);

std::string shellQuoted(std::string_view word);
// A JSON string literal: valid UTF-8 as it stands (controls escaped); a
// byte that is no UTF-8 stands for the code point of its value (Latin-1),
// escaped, so that no byte is lost and the output is valid UTF-8.
std::string jsonString(std::string_view bytes);

std::string_view problemKindName(Problem::Kind kind);

}  // namespace memokit::memocheck
