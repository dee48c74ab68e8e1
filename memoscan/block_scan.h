// memoscan's block loop: each block of the range read byte by byte, shown as
// a line of 512 printable characters, cleansed and printed on request.
#pragma once

#include <cstdint>

#include "files/memo_file.h"
#include "memoscan/scan_request.h"
#include "program/memo_program.h"

namespace memokit::memoscan {

inline constexpr std::uint8_t END_OF_MEMO_MARK = 175;  // how the end-of-memo byte is shown

// The character a byte is shown as: itself when printable, 175 for the
// end-of-memo byte, a blank for every other value.
constexpr std::uint8_t mapDisplayByte(std::uint8_t byte) {
    // Without branches, so that a whole block's mapping is vectorised.
    const std::uint8_t shown = isTextByte(byte) ? byte : ' ';
    return byte == END_OF_MEMO ? END_OF_MEMO_MARK : shown;
}

// The channel the memo file is open on.
inline constexpr int MEMO_CHANNEL = 1;

void scanBlocks(MemoProgram& program, const ScanRequest& request);

}  // namespace memokit::memoscan
