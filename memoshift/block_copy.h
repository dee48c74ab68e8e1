// memoshift's copy: "NEWMEMO.DBT" is the source in 512-byte pieces with
// zero blocks inserted, or source blocks left out, after a given block.
#pragma once

#include "memoshift/shift_request.h"
#include "program/memo_program.h"

namespace memokit::memoshift {

// Iterations of a counted loop with the given limit: floor(limit) + 1 from
// 0 on, none below 0.
double loopIterations(double limit);

void shiftBlocks(MemoProgram& program, const ShiftRequest& request);

}  // namespace memokit::memoshift
