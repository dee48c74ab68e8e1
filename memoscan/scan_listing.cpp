#include "memoscan/scan_listing.h"

#include <algorithm>
#include <bit>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/number_format.h"
#include "core/shell_quoting.h"
#include "memoscan/scan_rules.h"
#include "program/count_words.h"

namespace memokit::memoscan {

namespace {
constexpr char MARK_UTF8[] = "\xC2\xBB";  // U+00BB, the PC character set's 175
constexpr char HEADER[] = "======>";
constexpr std::size_t HEADER_LENGTH = sizeof HEADER - 1;
// Whole block numbers below this are shown with all their digits and
// nothing else (the number format shows whole numbers below 2^52 so).
constexpr float PLAIN_NUMBER_LIMIT = 0x1p32F;

// Bytes one at a time: a short block, the end of a stretch.
char* mapBytes(char* out, const char* in, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(in[i]);
        if (byte == END_OF_MEMO) {
            *out++ = MARK_UTF8[0];
            *out++ = MARK_UTF8[1];
        } else {
            *out++ = static_cast<char>(mapDisplayByte(byte));
        }
    }
    return out;
}

// 32 bytes at a time, in the compiler's portable vectors.
typedef std::uint8_t Lane __attribute__((vector_size(32)));
typedef std::int8_t SignedLane __attribute__((vector_size(32)));
typedef std::uint64_t Words __attribute__((vector_size(32)));
constexpr std::size_t LANE = sizeof(Lane);
constexpr std::size_t LONG_ROWS = BLOCK_SIZE / LISTING_WIDTH;
constexpr std::size_t LAST_ROW = BLOCK_SIZE - LONG_ROWS * LISTING_WIDTH;

// Maps the 32 bytes at `in` to `out`; adds their end-of-memo bytes to
// `marks` as lanes of 0xFF. (Vectors go by reference: their passing by
// value differs between the builds for different processors.)
[[gnu::always_inline]] inline void mapLane(const char* in, char* out, Lane& marks) {
    Lane bytes;
    std::memcpy(&bytes, in, LANE);
    // Signed: byte + 1 is above 32 for the bytes 32 to 126 only.
    const auto text = reinterpret_cast<Lane>(reinterpret_cast<SignedLane>(bytes + 1) > 32);
    const Lane shown = (bytes & text) | ((Lane{} + ' ') & ~text);
    std::memcpy(out, &shown, LANE);
    marks |= reinterpret_cast<Lane>(bytes == END_OF_MEMO);
}

[[gnu::always_inline]] inline bool anyLane(const Lane& lanes) {
    const auto words = reinterpret_cast<Words>(lanes);
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

// The end-of-memo bytes among eight: the high bit of each such byte set.
inline std::uint64_t marksOfEight(const char* in) {
    constexpr std::uint64_t LOW7 = 0x7f7f7f7f7f7f7f7fULL;
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    std::uint64_t word;
    std::memcpy(&word, in, sizeof word);
    const std::uint64_t differ = word ^ (0x0101010101010101ULL * END_OF_MEMO);
    return ~(((differ & LOW7) + LOW7) | differ) & HIGH;  // high bits of the bytes that are 0
}

// `count` bytes at `in` mapped to `out`, in whole lanes while they stay
// below `limit`. What lies behind out + count is undefined.
[[gnu::always_inline]] inline void mapStretch(char* out, const char* in, std::size_t count, const char* limit) {
    std::size_t at = 0;
    Lane unused{};
    for (; at < count && in + at + LANE <= limit; at += LANE)
        mapLane(in + at, out + at, unused);
    if (at < count) mapBytes(out + at, in + at, count - at);  // no mark in it
}

// A row that holds the end-of-memo byte: the stretches between the marks
// mapped, each mark's two bytes between them.
[[gnu::always_inline]] inline char* markedRow(char* out, const char* in, std::size_t count, const char* limit) {
    std::size_t from = 0;
    for (std::size_t eight = 0; eight < count; eight += 8) {
        for (std::uint64_t marks = marksOfEight(in + eight); marks != 0; marks &= marks - 1) {
            const std::size_t to = eight + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
            mapStretch(out, in + from, to - from, limit);
            out += to - from;
            *out++ = MARK_UTF8[0];
            *out++ = MARK_UTF8[1];
            from = to + 1;
        }
    }
    mapStretch(out, in + from, count - from, limit);
    return out + (count - from);
}

// A whole block's rows: each row of 80 mapped straight into the output in
// three lanes (the third overlaps the second), a row with the end-of-memo
// byte mapped again around its marks.
[[gnu::always_inline]] inline char* blockRowsInLanes(char* out, const char* in) {
    const char* limit = in + BLOCK_SIZE;
    for (std::size_t row = 0; row < LONG_ROWS; ++row, in += LISTING_WIDTH) {
        Lane marks{};
        mapLane(in, out, marks);
        mapLane(in + LANE, out + LANE, marks);
        mapLane(in + LISTING_WIDTH - LANE, out + LISTING_WIDTH - LANE, marks);
        out = anyLane(marks) ? markedRow(out, in, LISTING_WIDTH, limit) : out + LISTING_WIDTH;
        *out++ = '\n';
    }
    static_assert(LAST_ROW == LANE);
    Lane marks{};
    mapLane(in, out, marks);
    out = anyLane(marks) ? markedRow(out, in, LAST_ROW, limit) : out + LAST_ROW;
    *out++ = '\n';
    return out;
}

// Built for the processor's widest lanes where it has them; the loader
// picks the build (writeBlockRows below).
char* rowsPortable(char* out, const char* in) { return blockRowsInLanes(out, in); }

#if defined(__x86_64__)
// With AVX2 the same written out: a row's test is one instruction, and the
// marks come as bits.
//
// Maps the 32 bytes at `in` to `out`; their end-of-memo bytes as bits.
__attribute__((target("avx2"), always_inline)) inline __m256i mapLaneMarksAvx2(const char* in, char* out) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    // Signed: byte + 1 is above 32 for the bytes 32 to 126 only.
    const __m256i text = _mm256_cmpgt_epi8(_mm256_add_epi8(bytes, _mm256_set1_epi8(1)), _mm256_set1_epi8(32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(_mm256_set1_epi8(' '), bytes, text));
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(END_OF_MEMO)));
}

__attribute__((target("avx2"), always_inline)) inline std::uint32_t bitsAvx2(__m256i marks) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(marks));
}

// `count` bytes copied in whole lanes; returns out + count.
__attribute__((target("avx2"), always_inline)) inline char* copyLanesAvx2(char* out, const char* in,
                                                                        std::size_t count) {
    for (std::size_t at = 0; at < count; at += LANE) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)));
    }
    return out + count;
}

// A row of `count` bytes (80 or 32) mapped at `out` already, whose marks
// are the bits of `low` (bytes 0 to 63) and `high` (64 on): the mapped bytes
// spread out around the marks' two bytes each. The stretches are copied in
// whole lanes from a copy of the row; what a lane writes behind its stretch
// is written over by the mark and the stretches after it, or lies in the
// room behind the block's end.
__attribute__((target("avx2"), always_inline)) inline char* markedRowAvx2(char* out, std::uint64_t low, std::uint64_t high,
                                                  std::size_t count) {
    alignas(LANE) char row[LISTING_WIDTH + LANE];
    _mm256_store_si256(reinterpret_cast<__m256i*>(row), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out)));
    if (count > LANE) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + LANE),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + LANE)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + count - LANE),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + count - LANE)));
    }
    // A stretch's last lane may read this far behind the row.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + count), _mm256_setzero_si256());
    std::size_t from = 0;
    const std::uint64_t words[2] = {low, high};
    for (std::size_t w = 0; w < 2; ++w) {
        for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            const std::size_t to = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
            out = copyLanesAvx2(out, row + from, to - from);
            *out++ = MARK_UTF8[0];
            *out++ = MARK_UTF8[1];
            from = to + 1;
        }
    }
    return copyLanesAvx2(out, row + from, count - from);
}

__attribute__((target("avx2"))) char* rowsAvx2(char* out, const char* in) {
    for (std::size_t row = 0; row < LONG_ROWS; ++row, in += LISTING_WIDTH) {
        const __m256i first = mapLaneMarksAvx2(in, out);
        const __m256i second = mapLaneMarksAvx2(in + LANE, out + LANE);
        const __m256i third = mapLaneMarksAvx2(in + LISTING_WIDTH - LANE, out + LISTING_WIDTH - LANE);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(first, second), third);
        if (_mm256_testz_si256(any, any)) {
            out += LISTING_WIDTH;
        } else {
            // The third lane starts at byte 48: bytes 64 to 79 are its upper half.
            out = markedRowAvx2(out, bitsAvx2(first) | std::uint64_t{bitsAvx2(second)} << 32, bitsAvx2(third) >> 16,
                                LISTING_WIDTH);
        }
        *out++ = '\n';
    }
    const std::uint32_t last = bitsAvx2(mapLaneMarksAvx2(in, out));
    out = last == 0 ? out + LAST_ROW : markedRowAvx2(out, last, 0, LAST_ROW);
    *out++ = '\n';
    return out;
}

// With AVX-512 (VBMI, VBMI2) the rows before the block's first end-of-memo
// byte go in 64-byte pieces of the output instead of rows: each piece's
// bytes loaded at once, mapped, moved to their places by one byte
// permutation (the line ends fill the gaps). The pieces, their sources and
// permutations are fixed by the layout: worked out once, at compile time.
// From the row holding the first mark on, row by row: a stretch with marks
// has each byte doubled, the mark's two bytes set, and the second of every
// other pair left out (one compress).
constexpr std::size_t ROWS_OUT = BLOCK_SIZE + LONG_ROWS + 1;  // the rows and their line ends
constexpr std::size_t PIECES = (ROWS_OUT + 63) / 64;

struct Piece {
    std::uint8_t index[64];   // where in the loaded bytes each output byte comes from
    std::uint64_t lineEnds;   // the output bytes that are line ends
    std::uint64_t loaded;     // the bytes loaded: none past the block's end
    std::uint64_t stored;     // the output bytes of the rows (the last piece is short)
    std::size_t from;         // the first byte loaded
};

constexpr std::array<Piece, PIECES> makePieces() {
    std::array<Piece, PIECES> pieces{};
    for (std::size_t k = 0; k < PIECES; ++k) {
        Piece& piece = pieces[k];
        bool first = true;
        for (std::size_t j = 0; j < 64; ++j) {
            const std::size_t at = 64 * k + j;
            if (at >= ROWS_OUT) break;
            piece.stored |= std::uint64_t{1} << j;
            const std::size_t row = at / (LISTING_WIDTH + 1);
            const std::size_t column = at % (LISTING_WIDTH + 1);
            if (column == (row < LONG_ROWS ? LISTING_WIDTH : LAST_ROW)) {
                piece.lineEnds |= std::uint64_t{1} << j;
                continue;
            }
            const std::size_t source = row * LISTING_WIDTH + column;
            if (first) piece.from = source;
            first = false;
            piece.index[j] = static_cast<std::uint8_t>(source - piece.from);
        }
        const std::size_t left = BLOCK_SIZE - piece.from;
        piece.loaded = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    }
    return pieces;
}
constexpr std::array<Piece, PIECES> PIECE_PLAN = makePieces();

// Each of 32 bytes twice: the lower half's, the upper half's.
constexpr std::array<std::array<std::uint8_t, 64>, 2> makeDoubling() {
    std::array<std::array<std::uint8_t, 64>, 2> doubling{};
    for (std::size_t half = 0; half < 2; ++half) {
        for (std::size_t slot = 0; slot < 64; ++slot)
            doubling[half][slot] = static_cast<std::uint8_t>(32 * half + slot / 2);
    }
    return doubling;
}
constexpr std::array<std::array<std::uint8_t, 64>, 2> DOUBLING = makeDoubling();

// What the AVX-512 build needs of the processor (after __builtin_cpu_init).
__attribute__((no_sanitize("address", "undefined"))) inline bool avx512Listing() {
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

#define MEMOKIT_AVX512_LISTING "avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"

__attribute__((target(MEMOKIT_AVX512_LISTING), always_inline)) inline __m512i shownAvx512(__m512i bytes) {
    // Signed: byte + 1 is above 32 for the bytes 32 to 126 only.
    const __mmask64 text = _mm512_cmpgt_epi8_mask(_mm512_add_epi8(bytes, _mm512_set1_epi8(1)), _mm512_set1_epi8(32));
    return _mm512_mask_blend_epi8(text, _mm512_set1_epi8(' '), bytes);
}

// `count` (at most 64) bytes at `in` mapped to `out`, each mark as its two
// bytes; returns the end.
__attribute__((target(MEMOKIT_AVX512_LISTING), always_inline)) inline char* stretchAvx512(char* out, const char* in,
                                                                                       unsigned count) {
    constexpr std::uint64_t EVEN = 0x5555555555555555ULL;
    const std::uint64_t taken = _bzhi_u64(~std::uint64_t{0}, count);
    const __m512i bytes = _mm512_maskz_loadu_epi8(taken, in);
    const __mmask64 marks = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(END_OF_MEMO)));
    const __m512i shown = shownAvx512(bytes);
    if (marks == 0) {
        _mm512_mask_storeu_epi8(out, taken, shown);
        return out + count;
    }
    for (unsigned half = 0; half < 2 && 32 * half < count; ++half) {
        const auto bytesHere = static_cast<std::uint32_t>(taken >> (32 * half));
        const auto marksHere = static_cast<std::uint32_t>(marks >> (32 * half));
        const std::uint64_t first = _pdep_u64(marksHere, EVEN);  // a mark's first byte
        const std::uint64_t kept = _pdep_u64(bytesHere, EVEN) | first << 1;
        __m512i doubled = _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, _mm512_loadu_si512(DOUBLING[half].data()),
                                                        shown);
        doubled = _mm512_mask_blend_epi8(first, doubled, _mm512_set1_epi8(MARK_UTF8[0]));
        doubled = _mm512_mask_blend_epi8(first << 1, doubled, _mm512_set1_epi8(MARK_UTF8[1]));
        const auto written = static_cast<unsigned>(std::popcount(kept));
        _mm512_mask_storeu_epi8(out, _bzhi_u64(~std::uint64_t{0}, written), _mm512_maskz_compress_epi8(kept, doubled));
        out += written;
    }
    return out;
}

// The rows from `row` on, each with its line end.
__attribute__((target(MEMOKIT_AVX512_LISTING))) char* rowsFromAvx512(char* out, const char* in, std::size_t row) {
    for (in += row * LISTING_WIDTH; row < LONG_ROWS; ++row, in += LISTING_WIDTH) {
        out = stretchAvx512(out, in, 64);
        out = stretchAvx512(out, in + 64, LISTING_WIDTH - 64);
        *out++ = '\n';
    }
    out = stretchAvx512(out, in, LAST_ROW);
    *out++ = '\n';
    return out;
}

__attribute__((target(MEMOKIT_AVX512_LISTING))) char* rowsAvx512(char* out, const char* in) {
    const __m512i lineEnd = _mm512_set1_epi8('\n');
    const __m512i endByte = _mm512_set1_epi8(static_cast<char>(END_OF_MEMO));
    for (std::size_t k = 0; k < PIECES; ++k) {
        const Piece& piece = PIECE_PLAN[k];
        const __m512i bytes = _mm512_maskz_loadu_epi8(piece.loaded, in + piece.from);
        if (_mm512_cmpeq_epi8_mask(bytes, endByte) != 0) [[unlikely]] {
            // The rows that the pieces before wrote whole are in place.
            const std::size_t row = 64 * k / (LISTING_WIDTH + 1);
            return rowsFromAvx512(out + row * (LISTING_WIDTH + 1), in, row);
        }
        // The line ends where no byte is moved to.
        const __m512i rows = _mm512_mask_permutexvar_epi8(lineEnd, ~piece.lineEnds,
                                                          _mm512_loadu_si512(piece.index), shownAvx512(bytes));
        _mm512_mask_storeu_epi8(out + 64 * k, piece.stored, rows);
    }
    return out + ROWS_OUT;
}
#endif

}  // namespace

std::vector<ListingRowsBuild> listingRowsBuilds() {
    std::vector<ListingRowsBuild> builds{{"portable", rowsPortable}};
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) builds.push_back({"avx2", rowsAvx2});
    if (avx512Listing()) builds.push_back({"avx512", rowsAvx512});
#endif
    return builds;
}

char* writeBlockRows(char* out, const char* in) __attribute__((ifunc("memokitPickListingRows")));

namespace {

// "======>", the block number as the screen shows it (without the number's
// trailing blank: "======> 3", "======> .5") and the line end.
char* writeHeader(char* out, float block) {
    std::memcpy(out, HEADER, HEADER_LENGTH);
    out += HEADER_LENGTH;
    *out++ = ' ';
    const auto whole = block >= 0 && block < PLAIN_NUMBER_LIMIT ? static_cast<std::uint32_t>(block) : 0;
    if (static_cast<float>(whole) == block) {
        out = std::to_chars(out, out + 16, whole).ptr;
    } else {
        const std::string number = formatNumber(block);
        // The sign place (a blank here already, or "-"), without the trailing blank.
        out[-1] = number[0];
        std::memcpy(out, number.data() + 1, number.size() - 2);
        out += number.size() - 2;
    }
    *out++ = '\n';
    return out;
}

// The rows of a block, or of the shorter tail, and the empty line.
char* writeRows(char* out, std::string_view bytes) {
    if (bytes.size() == BLOCK_SIZE) {
        out = writeBlockRows(out, bytes.data());
    } else {
        for (std::size_t at = 0; at < bytes.size(); at += LISTING_WIDTH) {
            out = mapBytes(out, bytes.data() + at, std::min<std::size_t>(LISTING_WIDTH, bytes.size() - at));
            *out++ = '\n';
        }
    }
    *out++ = '\n';
    return out;
}
}  // namespace

std::string shortBlockNote(std::size_t bytes) {
    return "(a short last block: " + countWords(bytes, "byte", "bytes") + ")";
}

char* ListingWriter::header(char* out, float block) {
    // Whole numbers up to 2^24 are followed by their successor in a float.
    if (last_ >= 0 && last_ < 0x1p24F && block == last_ + 1) [[likely]] {
        std::memcpy(out, HEADER, HEADER_LENGTH);
        out[HEADER_LENGTH] = ' ';
        // The last number's digits in one copy of a fixed size, then the
        // digits that change in both (copying after them would wait for
        // the byte just changed).
        char* digits = out + HEADER_LENGTH + 1;
        std::memcpy(digits, digits_, sizeof digits_);
        std::size_t at = length_;
        while (at > 0 && digits_[at - 1] == '9') {
            digits_[--at] = '0';
            digits[at] = '0';
        }
        if (at > 0) {
            digits[at - 1] = ++digits_[at - 1];
        } else {
            std::memmove(digits_ + 1, digits_, length_++);
            digits_[0] = '1';
            std::memcpy(digits, digits_, sizeof digits_);
        }
        last_ = block;
        out = digits + length_;
        *out++ = '\n';
        return out;
    }
    char* const start = out;
    out = writeHeader(out, block);
    const auto whole = block >= 0 && block < 0x1p24F ? static_cast<std::uint32_t>(block) : 0;
    last_ = static_cast<float>(whole) == block ? block : -1;
    if (last_ >= 0) {
        length_ = static_cast<std::size_t>(out - start) - HEADER_LENGTH - 2;
        std::memcpy(digits_, start + HEADER_LENGTH + 1, length_);
    }
    return out;
}

char* ListingWriter::block(char* out, float block, std::string_view bytes) {
    out = header(out, block);
    if (bytes.size() < static_cast<std::size_t>(BLOCK_SIZE)) {
        // In place of the header's line end.
        out[-1] = ' ';
        const std::string note = shortBlockNote(bytes.size());
        std::memcpy(out, note.data(), note.size());
        out += note.size();
        *out++ = '\n';
    }
    return writeRows(out, bytes);
}

std::string fileHeader(std::string_view name) { return "==> " + shellEscaped(name) + " <=="; }

}  // namespace memokit::memoscan

// The loader picks the build for the processor once (an indirect function,
// writeBlockRows above); uninstrumented, as it runs before a sanitizer's
// runtime is set up.
extern "C" __attribute__((no_sanitize("address", "undefined"))) decltype(&memokit::memoscan::writeBlockRows)
memokitPickListingRows() {
    using namespace memokit::memoscan;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (avx512Listing()) return rowsAvx512;
    if (__builtin_cpu_supports("avx2")) return rowsAvx2;
#endif
    return rowsPortable;
}
