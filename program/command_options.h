// The command line of the programs' command-line mode: long options
// (--name, --name=VALUE, --name VALUE), short ones (-x, -x VALUE, -xVALUE,
// flags grouped as -qe), operands anywhere, and "--" before operands that
// begin with a dash. An option's value is taken as it stands, so
// "--after -1" is the value -1.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace memokit {

// The exit status of a usage error.
inline constexpr int USAGE_ERROR = 2;

struct OptionEntry {
    std::string_view longName;  // without the dashes
    char shortName = 0;         // 0: none
    bool takesValue = false;
};

struct GivenOption {
    std::string_view name;  // the option's long name, as in its OptionEntry
    std::string value;      // empty for a flag
    std::string spelling;   // as typed, for messages ("-o", "--from")
};

struct CommandLine {
    std::vector<GivenOption> options;  // in the order given
    std::vector<std::string> operands;
};

// Thrown for an unknown option, a missing value, a value given to a flag.
struct UsageError {
    std::string message;  // one line, without the program's name
};

CommandLine parseCommandLine(std::span<char* const> arguments, std::span<const OptionEntry> table);

// "PROGRAM: MESSAGE (see PROGRAM --help)", one line on standard error.
void reportUsageError(std::string_view program, std::string_view message);

// "-" names no file here: the programs need one they can seek in, not
// standard input. Throws the usage error that says so; `what` says what
// the operand stands for and why it must be a file.
void refuseStandardInput(std::string_view operand,
                         std::string_view what = "a memo file, which is read by block number");

}  // namespace memokit
