// memoscan's block loop in the dialogue: the block pass, with each block
// shown on the console and printed on request.
#pragma once

#include "memoscan/scan_request.h"
#include "memoscan/scan_rules.h"
#include "program/memo_program.h"

namespace memokit::memoscan {

// The channel the memo file is open on.
inline constexpr int MEMO_CHANNEL = 1;

void scanBlocks(MemoProgram& program, const ScanRequest& request);

}  // namespace memokit::memoscan
