// memocheck --repair: the repairs of a check run in their order through
// memoshift's own block copy, each on the one before's output, into a
// temporary file beside the output that is renamed over it when all are
// done. The memo file is only read; the steps between live in unnamed
// temporary files.
#pragma once

#include <string>
#include <vector>

#include "files/open_file.h"
#include "memocheck/block_map.h"
#include "program/stop_signals.h"

namespace memokit::memocheck {

// Runs `repairs` (at least one) on `memo`, checked at `checkedLength`, into
// `output`; returns the path the output has. A failure stops with its code,
// naming the memo file or else the output as given; a memo file whose length
// is no longer the one checked is refused. The output then stays as it was.
std::string runRepairs(OpenFile& memo, int64_t checkedLength, const std::vector<Edit>& repairs,
                       const std::string& output, const StopSignals& stops);

}  // namespace memokit::memocheck
