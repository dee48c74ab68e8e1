// memoscan's dialogue: the file, the range of blocks, erase and print.
#pragma once

#include <string>

#include "memoscan/scan_request.h"
#include "program/memo_program.h"

namespace memokit::memoscan {

// The whole program: dialogue, block scan, program end.
void runReader(MemoProgram& program);

}  // namespace memokit::memoscan
