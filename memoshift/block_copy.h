// memoshift's copy as an engine of its own, for the dialogue and for any
// other way of running it: the source in 512-byte pieces with zero blocks
// inserted, or source blocks left out, after a given block. The output gets
// exactly the bytes and the length that the piece-by-piece loops give.
#pragma once

#include <cstdint>

#include "files/open_file.h"
#include "memoshift/shift_request.h"

namespace memokit::memoshift {

// The channels the dialogue opens the source and the output on.
inline constexpr int SOURCE_CHANNEL = 1;
inline constexpr int OUTPUT_CHANNEL = 2;

// The steps of the copy as its runner counts them.
class CopySteps {
public:
    virtual ~CopySteps() = default;
    // The start of a step with this location number; an abort may act here.
    virtual void step(int location) = 0;
    // The step at which a failure stops the copy; no abort acts here.
    virtual void failingAt(int location) = 0;
    // After each request: how far the copy has read the source and written
    // the output, for a progress bar.
    virtual void reached(std::int64_t sourceAt, std::int64_t outputAt) {
        (void)sourceAt;
        (void)outputAt;
    }
};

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
// Returns where the output ends: the bytes written.
std::int64_t shiftBlocks(OpenFile& source, OpenFile& output, const ShiftRequest& request, CopySteps& steps);

}  // namespace memokit::memoshift
