// memoshift's copy: "NEWMEMO.DBT" is the source in 512-byte pieces with
// zero blocks inserted, or source blocks left out, after a given block.
#pragma once

#include "memoshift/shift_request.h"
#include "program/memo_program.h"

namespace memokit::memoshift {

// The channels the source and the output are open on.
inline constexpr int SOURCE_CHANNEL = 1;
inline constexpr int OUTPUT_CHANNEL = 2;

void shiftBlocks(MemoProgram& program, const ShiftRequest& request);

}  // namespace memokit::memoshift
