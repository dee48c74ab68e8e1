// memoshift's command-line mode:
//   memoshift SOURCE (--insert Q | --delete Q) --after K [-o OUTPUT]
// The same block copy as the dialogue, without a terminal, into an output
// that appears whole or not at all.
#pragma once

#include <span>

namespace memokit::memoshift {

// The arguments after the program's name; returns the exit status.
int runShiftCommand(std::span<char* const> arguments);

}  // namespace memokit::memoshift
