// The memo file seen as a run of 512-byte blocks: where block k lies, how many
// whole blocks a file of a given length has, and the tail behind the last one.
#pragma once

#include <cstdint>
#include <string_view>

namespace memokit {

inline constexpr int BLOCK_SIZE = 512;
// Within a block, the first byte 26 ends the memo's text; garbage may follow.
inline constexpr unsigned char END_OF_MEMO = 26;

struct MemoFile {
    int64_t length = 0;  // the file's length in bytes, as getLength gave it

    // Whole blocks only: the tail is never counted.
    constexpr int64_t blockCount() const { return length / BLOCK_SIZE; }
    // The highest block number; -1 for a file shorter than one block.
    constexpr int64_t lastBlock() const { return blockCount() - 1; }
};

// Printable text bytes; every other value is shown as something else.
constexpr bool isTextByte(unsigned char byte) { return byte >= 32 && byte <= 126; }

// Index of the block's first end-of-memo byte, or -1 when it has none.
constexpr int findEndOfMemo(std::string_view block) {
    const std::size_t at = block.find(static_cast<char>(END_OF_MEMO));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace memokit
