// memoscan's command-line mode: memoscan FILE... [options]. The same block
// scan and cleansing as the dialogue, without a terminal: the listing on
// standard output, a summary per file on standard error.
#pragma once

#include <span>

#include "program/command_options.h"

namespace memokit::memoscan {

inline constexpr OptionEntry OPTIONS[] = {
    {"help", 'h', false}, {"version", 'V', false}, {"from", 0, true},   {"to", 0, true},
    {"erase", 0, false},  {"dry-run", 0, false},   {"print", 0, false}, {"quiet", 0, false},
};

// The arguments after the program's name; returns the exit status.
int runScanCommand(std::span<char* const> arguments);

}  // namespace memokit::memoscan
