// memoshift's copy as an engine of its own, for its dialogue, its command
// line and memocheck's repairs: the source in 512-byte pieces with zero blocks
// inserted, or source blocks left out, after a given block. The output gets
// exactly the bytes and the length that the piece-by-piece loops give.
#pragma once

#include <cstdint>

#include "core/steps.h"
#include "files/open_file.h"
#include "program/shift_request.h"

namespace memokit::memoshift {

// The channels the dialogue opens the source and the output on.
inline constexpr int SOURCE_CHANNEL = 1;
inline constexpr int OUTPUT_CHANNEL = 2;

// The three counted loops: iterations of the leading copy, of the gap
// (zero blocks written, or pieces dropped) and of the trailing copy.
struct CopyPlan {
    double leading = 0;
    double gap = 0;
    bool insert = true;
    double trailing = 0;
};

// The limits taken exactly: in single precision they could only add empty
// iterations at the source's end, which change nothing, or, for a source
// of more than 2^24 blocks, lose its last blocks.
CopyPlan planCopy(const ShiftRequest& request);

// Empties the output, then runs the plan from the start of both files.
// Returns where the output ends: the bytes written. Its progress counts the
// source's bytes read and the zero blocks' bytes written: for an insertion
// they grow to the source's length and the zero blocks, for a deletion to
// the source's length.
std::int64_t shiftBlocks(OpenFile& source, OpenFile& output, const ShiftRequest& request, RunSteps& steps);

}  // namespace memokit::memoshift
