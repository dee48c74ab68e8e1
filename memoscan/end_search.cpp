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

__attribute__((target("default"))) int endAndForm(const char* block, bool& inForm) {
    const void* at = std::memchr(block, END_OF_MEMO, BLOCK_SIZE);
    const int end = at ? static_cast<int>(static_cast<const char*>(at) - block) : -1;
    inForm = end >= 0 && end < LAST_INDEX && cleansedFrom(block, end + 1, BLOCK_SIZE);
    return end;
}

#if defined(__x86_64__)
// In lanes of 32: the end's lane by its compare mask, the zeros behind the
// second 26 by one test of the lanes after it.
__attribute__((target("avx2"))) int endAndForm(const char* block, bool& inForm) {
    constexpr int LANE = 32;
    constexpr int LANES = BLOCK_SIZE / LANE;
    const __m256i endByte = _mm256_set1_epi8(static_cast<char>(END_OF_MEMO));
    int lane = 0;
    std::uint32_t ends = 0;
    for (; lane < LANES; ++lane) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + LANE * lane));
        ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, endByte)));
        if (ends != 0) break;
    }
    inForm = false;
    if (lane == LANES) return -1;
    const int end = LANE * lane + std::countr_zero(ends);
    if (end >= LAST_INDEX || block[end + 1] != static_cast<char>(END_OF_MEMO)) return end;
    // The zeros from end + 2 on: the rest of their first lane by its mask,
    // the lanes after it together.
    const int from = end + 2;
    if (from == BLOCK_SIZE) {
        inForm = true;
        return end;
    }
    const int first = from / LANE;
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + LANE * first));
    const auto zeros = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(head, _mm256_setzero_si256())));
    const std::uint32_t wanted = ~std::uint32_t{0} << (from % LANE);
    if ((zeros & wanted) != wanted) return end;
    __m256i rest = _mm256_setzero_si256();
    for (int l = first + 1; l < LANES; ++l)
        rest = _mm256_or_si256(rest, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + LANE * l)));
    inForm = _mm256_testz_si256(rest, rest) != 0;
    return end;
}
#endif

}  // namespace

// The loader picks the build for the processor; other files call this one.
int findEndAndForm(const char* block, bool& inForm) { return endAndForm(block, inForm); }

}  // namespace memokit::memoscan
