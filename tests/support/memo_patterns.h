// Memo files for the copy tests and what a copy must make of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace memokit::test {

inline constexpr int PATTERN_BLOCK = 512;

// A memo file of `blocks` whole blocks and a tail of `tail` bytes. Every
// block, and the tail, has a pattern of its own (with 0 and 26 among the
// bytes), so a block in the wrong place or a lost tail shows.
inline std::string memo(int blocks, int tail) {
    std::string bytes;
    for (int b = 0; b <= blocks; ++b) {
        const int length = b < blocks ? PATTERN_BLOCK : tail;
        for (int i = 0; i < length; ++i)
            bytes += static_cast<char>((i * 7 + b * 29 + 3) & 0xff);
    }
    return bytes;
}

// The whole blocks first..last of a memo file, as far as it has them.
inline std::string blocks(const std::string& memoBytes, int first, int last) {
    const int count = static_cast<int>(memoBytes.size() / PATTERN_BLOCK);
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (first > last) return {};
    return memoBytes.substr(static_cast<std::size_t>(first) * PATTERN_BLOCK,
                            static_cast<std::size_t>(last - first + 1) * PATTERN_BLOCK);
}

// The bytes behind the last whole block.
inline std::string tail(const std::string& memoBytes) {
    return memoBytes.substr(memoBytes.size() / PATTERN_BLOCK * PATTERN_BLOCK);
}

inline std::string zeros(int blockCount) {
    return std::string(static_cast<std::size_t>(blockCount) * PATTERN_BLOCK, '\0');
}

}  // namespace memokit::test
