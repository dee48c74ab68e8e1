// memoscan's command-line mode: memoscan FILE... [options]. The same block
// scan and cleansing as the dialogue, without a terminal: the listing on
// standard output, a summary per file on standard error.
#pragma once

#include <span>

namespace memokit::memoscan {

// The arguments after the program's name; returns the exit status.
int runScanCommand(std::span<char* const> arguments);

}  // namespace memokit::memoscan
