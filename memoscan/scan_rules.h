// The rules of memoscan's block scan that every way of running it shares:
// how a byte is shown, and how one block is cleansed.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/memo_file.h"

namespace memokit::memoscan {

inline constexpr std::uint8_t END_OF_MEMO_MARK = 175;  // how the end-of-memo byte is shown
inline constexpr int LAST_INDEX = BLOCK_SIZE - 1;

// The character a byte is shown as: itself when printable, 175 for the
// end-of-memo byte, a blank for every other value.
constexpr std::uint8_t mapDisplayByte(std::uint8_t byte) {
    // Without branches, so that a whole block's mapping is vectorised.
    const std::uint8_t shown = isTextByte(byte) ? byte : ' ';
    return byte == END_OF_MEMO ? END_OF_MEMO_MARK : shown;
}

// The highest block number a range may reach: the length in blocks minus
// one, with the fraction of a tail kept (on a 6200-byte file 11.1 passes).
inline double rangeLimit(const MemoFile& file) { return static_cast<double>(file.length) / BLOCK_SIZE - 1.0; }
// A start from 0 to the limit; a finish from the start to the limit.
inline bool startFits(float start, const MemoFile& file) { return !(start < 0) && !(start > rangeLimit(file)); }
inline bool finishFits(float start, float finish, const MemoFile& file) {
    return !(start > finish) && !(finish > rangeLimit(file));
}

// The command line lists every byte: a block is in reach when its first byte
// (placed as the pass places it, rounded half to even) lies inside the file,
// and the last one may be short.
inline bool beginsInside(float block, const MemoFile& file) {
    return std::nearbyint(static_cast<double>(block) * BLOCK_SIZE) < static_cast<double>(file.length);
}
// The highest block number whose block begins inside the file, as a
// single-precision value that never lies above it (beyond 2^24 blocks the
// nearest single would).
inline float lastBlockStart(const MemoFile& file) {
    const double last = static_cast<double>(file.length - 1) / BLOCK_SIZE;
    float value = static_cast<float>(last);
    if (static_cast<double>(value) > last) value = std::nextafter(value, 0.0F);
    return value;
}

// mapDisplayByte of `count` bytes.
void mapDisplayBytes(const char* in, char* out, std::size_t count);

// What the cleansing rule does to one block read from `offset`. A cleansing
// writes the block's bytes from markIndex() to its end: the second 26 there,
// zeros behind it.
struct BlockCleansing {
    int end = -1;             // index of the first end-of-memo byte, -1 when none or not erasing
    bool cleanse = false;     // a second 26 and zeros follow it
    bool inForm = false;      // they do already: the cleansing changes no byte (told for whole blocks)
    int changedBytes = 0;     // of the block's bytes, how many now differ
    int length = BLOCK_SIZE;  // the block's bytes: fewer only for a short last block
    int usedBehind = -1;      // bytes not 0 behind the second 26's place, as the search counted them; -1: not counted

    int markIndex() const { return end + 1; }
};

// The index of a whole block's first end-of-memo byte, -1 when it has none,
// and whether the block is in its cleansed form behind it already (a second
// 26, then zeros to the end): both in one pass over the 512 bytes. A block
// with an end but not in that form may get `usedBehind` too: how many bytes
// from two places behind the end on are not 0 (what the fill changes), -1
// when this build does not count them.
int findEndAndForm(const char* block, bool& inForm, int& usedBehind);
// Every build of that search this processor can run, for the tests that
// hold each one to the rule.
struct EndSearchBuild {
    const char* name;
    int (*search)(const char* block, bool& inForm, int& usedBehind);
};
std::vector<EndSearchBuild> endSearchBuilds();

// Whether the block at `offset` is cleansed: erasing is asked, the block has
// an end-of-memo byte with room behind it, and it is not the header block
// (a window that starts below byte 512 holds bytes of the header, whose
// first four give the next free block). A short last block (`length` below
// 512, the file's end inside it) is cleansed by the same rule within its bytes.
inline BlockCleansing planCleansing(const char* block, std::int64_t offset, bool erase, int length = BLOCK_SIZE) {
    BlockCleansing plan;
    plan.length = length;
    if (!erase) return plan;  // a scan that only shows never looks for the end
    if (length == BLOCK_SIZE) {
        plan.end = findEndAndForm(block, plan.inForm, plan.usedBehind);
    } else {
        const void* at = std::memchr(block, END_OF_MEMO, static_cast<std::size_t>(length));
        plan.end = at ? static_cast<int>(static_cast<const char*>(at) - block) : -1;
    }
    plan.cleanse = erase && offset >= BLOCK_SIZE && plan.end >= 0 && plan.end < length - 1;
    return plan;
}

// How many of the `n` bytes at `p` are not 0, eight at a time: the high
// bit of each byte of (w & 0x7f..) + 0x7f.. | w is set where the byte is not 0.
inline int nonZeroBytes(const char* p, int n) {
    constexpr std::uint64_t LOW7 = 0x7f7f7f7f7f7f7f7fULL;
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    int count = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        const std::uint64_t marks = (((w & LOW7) + LOW7) | w) & HIGH;
        count += static_cast<int>(((marks >> 7) * ONES) >> 56);
    }
    for (; i < n; ++i)
        count += p[i] != 0;
    return count;
}

// Whether the block's bytes from `mark` to its `length` are in the cleansed
// form: a second 26 there, zeros behind it.
inline bool cleansedFrom(const char* block, int mark, int length) {
    static constexpr char ZEROS[BLOCK_SIZE] = {};
    return block[mark] == static_cast<char>(END_OF_MEMO) &&
           std::memcmp(block + mark + 1, ZEROS, static_cast<std::size_t>(length - mark - 1)) == 0;
}

// How many of the block's bytes its cleansing changes: none for a block
// already in its cleansed form (the common case of a file erased before),
// which the search for the end told, or one comparison tells.
inline int changedByCleansing(const char* block, const BlockCleansing& plan) {
    if (plan.inForm) return 0;
    const char* mark = block + plan.markIndex();
    if (plan.usedBehind >= 0) return (*mark == static_cast<char>(END_OF_MEMO) ? 0 : 1) + plan.usedBehind;
    if (cleansedFrom(block, plan.markIndex(), plan.length)) return 0;
    const int fill = plan.length - plan.markIndex() - 1;
    return (*mark == static_cast<char>(END_OF_MEMO) ? 0 : 1) + nonZeroBytes(mark + 1, fill);
}

// Brings the block into its cleansed form in place (second 26 behind the
// first, zeros to the end) and counts the bytes that changed.
inline void applyCleansing(char* block, BlockCleansing& plan) {
    plan.changedBytes = changedByCleansing(block, plan);
    if (plan.changedBytes == 0) return;
    char* mark = block + plan.markIndex();
    *mark = static_cast<char>(END_OF_MEMO);
    std::memset(mark + 1, 0, static_cast<std::size_t>(plan.length - plan.markIndex() - 1));
}

}  // namespace memokit::memoscan
