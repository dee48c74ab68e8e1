// Memo blocks and files for the tests, and what the programs make of them.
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

// A block of bytes: the given text, then `fill` up to 512.
inline std::string block(const std::string& text, char fill) {
    std::string b = text;
    b.resize(PATTERN_BLOCK, fill);
    return b;
}

// Left-over text and binary bytes, without the end byte.
inline std::string junk(std::size_t n, int seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<unsigned char>((i * 37 + static_cast<std::size_t>(seed) * 11 + 1) % 256);
        s += static_cast<char>(v == 26 ? 'j' : v);
    }
    return s;
}

// The screen's characters for the bytes, in UTF-8: printable as itself, the
// end byte as », everything else blank.
inline std::string displayed(const std::string& bytes) {
    std::string s;
    for (unsigned char b : bytes) {
        if (b == 26) {
            s += "\xc2\xbb";
        } else {
            s += (b >= 32 && b <= 126) ? static_cast<char>(b) : ' ';
        }
    }
    return s;
}

}  // namespace memokit::test
