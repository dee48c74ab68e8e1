// memoshift's command-line mode:
//   memoshift SOURCE (--insert Q | --delete Q) --after K [-o OUTPUT] [--no-sync]
// The same block copy as the dialogue, without a terminal, into an output
// that appears whole or not at all.
#pragma once

#include <span>

#include "program/command_options.h"

namespace memokit::memoshift {

inline constexpr OptionEntry OPTIONS[] = {
    {"help", 'h', false}, {"version", 'V', false}, {"insert", 0, true},
    {"delete", 0, true},  {"after", 0, true},      {"output", 'o', true}, {"no-sync", 0, false},
};

// The arguments after the program's name; returns the exit status.
int runShiftCommand(std::span<char* const> arguments);

}  // namespace memokit::memoshift
