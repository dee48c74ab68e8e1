// The search for a block's first end-of-memo byte and, in the same pass,
// whether the block is in its cleansed form behind it: the whole cost that
// erasing adds to a scan of a clean file.
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "memoscan/scan_rules.h"

namespace memokit::memoscan {

namespace {

// `used`: clang takes the versions built per processor for unused, warns,
// and leaves out the inline functions that only they call.
__attribute__((target("default"), used)) int endAndForm(const char* block, bool& inForm) {
    const void* at = std::memchr(block, END_OF_MEMO, BLOCK_SIZE);
    const int end = at ? static_cast<int>(static_cast<const char*>(at) - block) : -1;
    inForm = end >= 0 && end < LAST_INDEX && cleansedFrom(block, end + 1, BLOCK_SIZE);
    return end;
}

#if defined(__x86_64__)
// In lanes of 32, four to a test: the end's lane by its compare masks, the
// zeros behind the second 26 by one test of the lanes from there to the
// block's end (the last one overlapping the one before).
__attribute__((target("avx2"), always_inline)) inline __m256i laneAt(const char* block, int at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + at));
}

__attribute__((target("avx2"), used)) int endAndForm(const char* block, bool& inForm) {
    constexpr int LANE = 32;
    constexpr int GROUP = 4 * LANE;
    const __m256i endByte = _mm256_set1_epi8(static_cast<char>(END_OF_MEMO));
    inForm = false;
    int end = -1;
    for (int at = 0; at < BLOCK_SIZE; at += GROUP) {
        const __m256i e0 = _mm256_cmpeq_epi8(laneAt(block, at), endByte);
        const __m256i e1 = _mm256_cmpeq_epi8(laneAt(block, at + LANE), endByte);
        const __m256i e2 = _mm256_cmpeq_epi8(laneAt(block, at + 2 * LANE), endByte);
        const __m256i e3 = _mm256_cmpeq_epi8(laneAt(block, at + 3 * LANE), endByte);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e2, e3));
        if (_mm256_testz_si256(any, any)) continue;
        const std::uint64_t low = static_cast<std::uint32_t>(_mm256_movemask_epi8(e0)) |
                                  std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(e1))} << 32;
        const std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(e2)) |
                                   std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(e3))} << 32;
        end = at + (low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(high));
        break;
    }
    if (end < 0) return -1;
    if (end >= LAST_INDEX || block[end + 1] != static_cast<char>(END_OF_MEMO)) return end;
    // The zeros from end + 2 on.
    const int from = end + 2;
    if (from == BLOCK_SIZE) {
        inForm = true;
        return end;
    }
    __m256i rest = laneAt(block, BLOCK_SIZE - LANE);
    for (int at = from; at < BLOCK_SIZE - LANE; at += LANE)
        rest = _mm256_or_si256(rest, laneAt(block, at));
    if (from > BLOCK_SIZE - LANE) {
        // Fewer than a lane's bytes: the last lane's bytes before `from` are not the block's fill.
        const auto zeros = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(rest, _mm256_setzero_si256())));
        const std::uint32_t wanted = ~std::uint32_t{0} << (from - (BLOCK_SIZE - LANE));
        inForm = (zeros & wanted) == wanted;
        return end;
    }
    inForm = _mm256_testz_si256(rest, rest) != 0;
    return end;
}
#endif

}  // namespace

// The loader picks the build for the processor; other files call this one.
int findEndAndForm(const char* block, bool& inForm) { return endAndForm(block, inForm); }

}  // namespace memokit::memoscan
