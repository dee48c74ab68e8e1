// What the command-line modes do around their work: --help and --version,
// a usage error (status 2), a number beyond its limits (its code, as in the
// dialogue), a stop signal (the work unwinds, then the program dies by it),
// and a failure or no memory (the failure line on standard error, the code).
#pragma once

#include <functional>
#include <span>
#include <string>

#include "program/command_options.h"
#include "program/stop_signals.h"

namespace memokit {

struct CommandProgram {
    const char* name;  // "memoscan"
    const char* help;  // the text of --help
    std::span<const OptionEntry> options;
};

// Thrown by the work: an input of a kind the program does not take (a range
// outside a file, a table of another kind). The runner says it in one line,
// "PROGRAM: MESSAGE", and ends with status 2; a program that goes on with
// its next file catches it itself.
struct Refusal {
    std::string message;
};

// The work, once the command line has been read; its result is the exit status.
using CommandWork = std::function<int(StopSignals&)>;

// `prepare` reads the options (throwing UsageError, or the FailureStop of a
// number beyond its range) and gives the work.
int runCommandLine(const CommandProgram& program, std::span<char* const> arguments,
                   const std::function<CommandWork(const CommandLine&)>& prepare);

// One line on standard error.
void writeError(const std::string& line);

bool hasOption(const CommandLine& line, std::string_view name);

}  // namespace memokit
