// memoshift's dialogue: the source file, insert or delete, after which
// block, how many blocks; then the copy and the finishing routine.
#pragma once

#include "program/memo_program.h"

namespace memokit::memoshift {

void runShift(MemoProgram& program);

// Colours 3 on 1, then the closing sequence: the end of a finished copy and
// the action of F1.
[[noreturn]] void finishingRoutine(MemoProgram& program);

}  // namespace memokit::memoshift
