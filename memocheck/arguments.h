// memocheck's command line: TABLE.DBF [--memo FILE] [--json], or --help, or --version.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace memokit::memocheck {

struct Arguments {
    std::string table;
    std::optional<std::string> memo;  // --memo FILE, else the table's name with .DBT
    bool json = false;
    bool help = false;
    bool version = false;
};

// Either the arguments, or why they are not a command line of memocheck.
struct ParsedArguments {
    std::optional<Arguments> arguments;
    std::string error;
};

// The words after the program's name. "--memo=FILE" is --memo FILE; "--"
// ends the options, so that a table named "-x.dbf" can be checked.
ParsedArguments parseArguments(const std::vector<std::string>& words);

// The memo file's name for a table: the last component's extension (after
// its last dot) replaced by .DBT, or .DBT appended when it has none. The
// name rule finds the file in whatever letter case it has.
std::string memoNameFor(const std::string& table);

extern const char* const USAGE;
extern const char* const HELP;

}  // namespace memokit::memocheck
