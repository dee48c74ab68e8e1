// memocheck's command line: TABLE.DBF [--memo FILE] [--json] [--repair OUT], or --help, or
// --version, read by the command line's shared parser (program/). A new
// option is an entry in OPTIONS, a field of Arguments, its case in
// readArguments and its lines in HELP.
#pragma once

#include <optional>
#include <string>

#include "program/command_options.h"

namespace memokit::memocheck {

inline constexpr OptionEntry OPTIONS[] = {
    {"help", 'h', false},
    {"version", 'V', false},
    {"memo", 0, true},
    {"json", 0, false},
    {"repair", 0, true},
};

struct Arguments {
    std::string table;
    std::optional<std::string> memo;  // --memo FILE, else the table's name with .DBT
    bool json = false;
    std::optional<std::string> repair;  // --repair OUT: run the repairs into OUT
};

// The options and the one operand, checked; throws UsageError. "--" ends
// the options, so that a table named "-x.dbf" can be checked.
Arguments readArguments(const CommandLine& line);

// The memo file's name for a table: the last component's extension (after
// its last dot) replaced by .DBT, or .DBT appended when it has none. The
// name rule finds the file in whatever letter case it has.
std::string memoNameFor(const std::string& table);

extern const char* const HELP;

}  // namespace memokit::memocheck
