// The search for a block's first end-of-memo byte and, in the same pass,
// whether the block is in its cleansed form behind it: the whole cost that
// erasing adds to a scan of a clean file.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "memoscan/scan_rules.h"

namespace memokit::memoscan {

namespace {

int searchPortable(const char* block, bool& inForm, int& usedBehind) {
    usedBehind = -1;
    const void* at = std::memchr(block, END_OF_MEMO, BLOCK_SIZE);
    const int end = at ? static_cast<int>(static_cast<const char*>(at) - block) : -1;
    inForm = end >= 0 && end < LAST_INDEX && cleansedFrom(block, end + 1, BLOCK_SIZE);
    return end;
}

#if defined(__x86_64__)
// The whole block at once, so that nothing depends on where the end lies
// (a branch on it is mispredicted at nearly every block of a real file):
// the bits of the 26s and of the bytes that are not zero in eight words
// each; the first 26 and the last byte not zero picked by conditional
// moves; in form when that last byte is a 26 right behind the first.
// Not in that form, the bits behind the mark are counted: what the
// cleansing's fill changes.
__attribute__((always_inline)) inline int fromWords(const char* block, const std::uint64_t* ends,
                                                    const std::uint64_t* used, bool& inForm, int& usedBehind) {
    int end = BLOCK_SIZE;
    int last = -1;
    for (int w = 7; w >= 0; --w)
        end = ends[w] != 0 ? 64 * w + std::countr_zero(ends[w]) : end;
    for (int w = 0; w < 8; ++w)
        last = used[w] != 0 ? 64 * w + 63 - std::countl_zero(used[w]) : last;
    const int mark = end + 1;
    inForm = mark < BLOCK_SIZE && last == mark && block[mark] == static_cast<char>(END_OF_MEMO);
    usedBehind = 0;
    if (!inForm) {
        for (int w = 0; w < 8; ++w) {
            // The bits of word w from the fill's start on.
            const int skip = std::clamp(mark + 1 - 64 * w, 0, 64);
            const std::uint64_t behind = skip == 64 ? 0 : ~std::uint64_t{0} << skip;
            usedBehind += std::popcount(used[w] & behind);
        }
    }
    return end;
}

__attribute__((target("avx512f,avx512bw,bmi,lzcnt,popcnt"))) int searchAvx512(const char* block, bool& inForm,
                                                                            int& usedBehind) {
    const __m512i endByte = _mm512_set1_epi8(static_cast<char>(END_OF_MEMO));
    __m512i lanes[8];
    std::uint64_t ends[8];
    std::uint64_t used[8];
    std::uint64_t any = 0;
    for (int w = 0; w < 8; ++w) {
        lanes[w] = _mm512_loadu_si512(block + 64 * w);
        ends[w] = _mm512_cmpeq_epi8_mask(lanes[w], endByte);
        any |= ends[w];
    }
    inForm = false;
    usedBehind = -1;
    // A block without a 26 (plain text) costs no more than the compares.
    if (any == 0) return -1;
    for (int w = 0; w < 8; ++w)
        used[w] = _mm512_test_epi8_mask(lanes[w], lanes[w]);
    return fromWords(block, ends, used, inForm, usedBehind);
}

__attribute__((target("avx2,popcnt"), always_inline)) inline __m256i laneAt(const char* block, int at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + at));
}

__attribute__((target("avx2,popcnt"))) int searchAvx2(const char* block, bool& inForm, int& usedBehind) {
    const __m256i endByte = _mm256_set1_epi8(static_cast<char>(END_OF_MEMO));
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t ends[8];
    std::uint64_t used[8];
    std::uint64_t any = 0;
    for (int w = 0; w < 8; ++w) {
        const __m256i a = laneAt(block, 64 * w);
        const __m256i b = laneAt(block, 64 * w + 32);
        ends[w] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, endByte))) |
                  std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, endByte)))} << 32;
        any |= ends[w];
    }
    inForm = false;
    usedBehind = -1;
    if (any == 0) return -1;
    for (int w = 0; w < 8; ++w) {
        const __m256i a = laneAt(block, 64 * w);
        const __m256i b = laneAt(block, 64 * w + 32);
        used[w] = ~(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero))) |
                    std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)))} << 32);
    }
    return fromWords(block, ends, used, inForm, usedBehind);
}

#endif

}  // namespace

std::vector<EndSearchBuild> endSearchBuilds() {
    std::vector<EndSearchBuild> builds{{"portable", searchPortable}};
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) builds.push_back({"avx2", searchAvx2});
    if (__builtin_cpu_supports("avx512bw")) builds.push_back({"avx512", searchAvx512});
#endif
    return builds;
}

int findEndAndForm(const char* block, bool& inForm, int& usedBehind) __attribute__((ifunc("memokitPickEndSearch")));

}  // namespace memokit::memoscan

// The loader picks the build for the processor once (an indirect
// function, findEndAndForm above); other files call that one. The picker
// is named for the loader, which looks it up by this name, and runs while
// the program is relocated, before a sanitizer's runtime is set up:
// uninstrumented.
extern "C" __attribute__((no_sanitize("address", "undefined"))) decltype(&memokit::memoscan::findEndAndForm)
memokitPickEndSearch() {
    using namespace memokit::memoscan;
#if defined(__x86_64__)
    __builtin_cpu_init();
    // Every processor with AVX-512 BW has BMI, LZCNT and POPCNT too.
    if (__builtin_cpu_supports("avx512bw")) return searchAvx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return searchAvx2;
#endif
    return searchPortable;
}
