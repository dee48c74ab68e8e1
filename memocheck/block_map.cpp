#include "memocheck/block_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "files/memo_file.h"

namespace memokit::memocheck {

namespace {

constexpr std::string_view DBASE4_HEADER{"\xFF\xFF\x08\x00", 4};
// Bytes of memo text: everything but NUL, the control bytes other than tab,
// line feed and carriage return, DEL and 0xFF. A few of them are allowed
// (printer codes typed into a memo); this many make a block garbage, and
// so does one in 32 bytes, or bytes above 127 (the letters of code page
// 437) in more than an eighth of them.
constexpr int DIRTY_BYTES = 4;

}  // namespace

namespace {

// The flags from what the rule looks at: whether any byte is not 0, the
// first 26, and in the bytes before it the NULs, the odd bytes and the
// bytes above 127.
uint8_t flagsFrom(std::string_view block, bool any, int end, int nul, int odd, int high) {
    if (!any) return ZERO | DIRTY;
    uint8_t flags = 0;
    if (end >= 0) flags |= HAS_END;
    if (block[0] == static_cast<char>(END_OF_MEMO) && (block.size() < 2 || block[1] != static_cast<char>(END_OF_MEMO)))
        flags |= NO_START;
    if (block.substr(0, DBASE4_HEADER.size()) == DBASE4_HEADER) flags |= DBASE4;
    const int length = end >= 0 ? end : static_cast<int>(block.size());
    if (nul > 0 || odd >= DIRTY_BYTES || odd * 32 > length || (high >= 8 && high * 8 > length) ||
        (length >= 8 && high * 4 > length))
        flags |= DIRTY;
    return flags;
}

// Byte by byte: a short last block, a processor without AVX2.
uint8_t flagsByBytes(std::string_view block) {
    unsigned char any = 0;
    for (char c : block)
        any |= static_cast<unsigned char>(c);
    const int end = findEndOfMemo(block);
    const std::string_view text = end >= 0 ? block.substr(0, static_cast<std::size_t>(end)) : block;
    int nul = 0;
    int odd = 0;
    int high = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        nul += byte == 0;
        odd += (byte < 32 && byte != 9 && byte != 10 && byte != 13) || byte == 127 || byte == 255;
        high += byte >= 128;
    }
    return flagsFrom(block, any != 0, end, nul, odd, high);
}

// `used`: clang takes the versions built per processor for unused, warns,
// and leaves out the inline functions that only they call.
__attribute__((target("default"), used)) uint8_t flagsOf(std::string_view block) { return flagsByBytes(block); }

#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline __m256i equalTo(__m256i bytes, char value) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(value));
}

// Per nibble, the kinds of byte it may be part of: bit 0 a control byte
// from 0 to 15 but tab, line feed and carriage return; bit 1 one from 16 to
// 31; bit 2 DEL or 0xFF; bit 3 above 127. A byte is one that memo text holds
// (or its end) unless the bits of its two nibbles meet.
constexpr std::array<char, 16> LOW_NIBBLE = {11, 11, 11, 11, 11, 11, 11, 11, 11, 10, 10, 11, 11, 10, 11, 15};
constexpr std::array<char, 16> HIGH_NIBBLE = {1, 2, 0, 0, 0, 0, 0, 4, 8, 8, 8, 8, 8, 8, 8, 12};

__attribute__((target("avx2"))) uint8_t countedFlags(std::string_view block);

// First, whether the bytes before the first 26 are all of memo text, as
// most blocks' are: then nothing needs counting.
__attribute__((target("avx2"), used)) uint8_t flagsOf(std::string_view block) {
    if (block.size() != static_cast<std::size_t>(BLOCK_SIZE)) return flagsByBytes(block);
    constexpr int LANE = 32;
    constexpr int LANES = BLOCK_SIZE / LANE;
    const __m256i lowTable = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(LOW_NIBBLE.data())));
    const __m256i highTable = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(HIGH_NIBBLE.data())));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    for (int lane = 0; lane < LANES; ++lane) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.data() + LANE * lane));
        const __m256i kinds = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, _mm256_and_si256(bytes, nibble)),
                                               _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
        // A 26 is a control byte too: only a lane that holds some needs a second look.
        auto odd = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(kinds, _mm256_setzero_si256())));
        if (odd == 0) continue;
        const auto ends =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(equalTo(bytes, static_cast<char>(END_OF_MEMO))));
        if (ends != 0) odd &= (std::uint32_t{1} << std::countr_zero(ends)) - 1;
        if (odd != 0) return countedFlags(block);
        // Text up to a 26: not all zeros, nothing to count, so not dirty,
        // and no dBase IV header (its 0xFF is odd).
        const int end = LANE * lane + std::countr_zero(ends);
        return end == 0 && block[1] != static_cast<char>(END_OF_MEMO) ? HAS_END | NO_START : HAS_END;
    }
    return 0;  // text without a 26
}

// The sum of 32 byte counts.
__attribute__((target("avx2"), always_inline)) inline int total(__m256i counts) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    return static_cast<int>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                            _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

// A whole block in one pass of 16 lanes up to its first 26: each kind of
// byte counted per byte position (at most 16 each), added up at the end.
__attribute__((target("avx2"))) uint8_t countedFlags(std::string_view block) {
    constexpr int LANE = 32;
    constexpr int LANES = BLOCK_SIZE / LANE;
    // 32 bytes from `LANE - at` on: the bytes of a lane before its 26 at `at`.
    static constexpr std::array<unsigned char, 2 * LANE> BEFORE = [] {
        std::array<unsigned char, 2 * LANE> bytes{};
        for (int i = 0; i < LANE; ++i)
            bytes[static_cast<std::size_t>(i)] = 0xFF;
        return bytes;
    }();
    const __m256i none = _mm256_setzero_si256();
    __m256i any = none;
    __m256i nul = none;
    __m256i odd = none;
    __m256i high = none;
    int end = -1;
    for (int lane = 0; lane < LANES; ++lane) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.data() + LANE * lane));
        const auto ends =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(equalTo(bytes, static_cast<char>(END_OF_MEMO))));
        __m256i text = _mm256_cmpeq_epi8(none, none);  // the lane's bytes before the first 26
        if (ends != 0) {
            const int at = std::countr_zero(ends);
            end = LANE * lane + at;
            text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(BEFORE.data() + (LANE - at)));
        }
        // Control bytes (0 to 31) but tab, line feed and carriage return; DEL; 0xFF.
        const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(31)), bytes);
        const __m256i allowed = _mm256_or_si256(_mm256_or_si256(equalTo(bytes, 9), equalTo(bytes, 10)), equalTo(bytes, 13));
        const __m256i oddBytes = _mm256_or_si256(_mm256_andnot_si256(allowed, control),
                                                 _mm256_or_si256(equalTo(bytes, 127), equalTo(bytes, static_cast<char>(255))));
        any = _mm256_or_si256(any, bytes);
        // Each mask byte is -1: subtracted, it counts.
        nul = _mm256_sub_epi8(nul, _mm256_and_si256(equalTo(bytes, 0), text));
        odd = _mm256_sub_epi8(odd, _mm256_and_si256(oddBytes, text));
        high = _mm256_sub_epi8(high, _mm256_and_si256(_mm256_cmpgt_epi8(none, bytes), text));
        if (ends != 0) break;
    }
    // A block with a 26 is not all zeros: the lanes behind it need no look.
    return flagsFrom(block, !_mm256_testz_si256(any, any), end, total(nul), total(odd), total(high));
}
#endif

}  // namespace

// The loader picks the build for the processor; other files call this one.
uint8_t blockFlags(std::string_view block) { return flagsOf(block); }

WrittenAfter writtenAfter(std::string_view block, std::string_view before) {
    if (block.size() != static_cast<std::size_t>(BLOCK_SIZE) || before.size() != block.size())
        return WrittenAfter::UNKNOWN;
    // Most blocks of writers that pad (zeros) end in bytes all alike: those
    // tell nothing, found without looking for the end.
    uint64_t last = 0;
    std::memcpy(&last, block.data() + block.size() - sizeof last, sizeof last);
    if (last == (last & 0xFF) * 0x0101010101010101u) return WrittenAfter::UNKNOWN;
    const std::size_t end = block.find(static_cast<char>(END_OF_MEMO));
    // The memo's two end bytes, then the buffer's.
    if (end == std::string_view::npos || end + 1 >= block.size() || block[end + 1] != static_cast<char>(END_OF_MEMO))
        return WrittenAfter::UNKNOWN;
    const std::size_t from = end + 2;
    if (block.size() - from < static_cast<std::size_t>(WRITTEN_AFTER_BYTES)) return WrittenAfter::UNKNOWN;
    const std::string_view rest = block.substr(from);
    if (rest != before.substr(from)) return WrittenAfter::ANOTHER;
    // The same bytes all alike (zeros behind both ends) tell nothing: each
    // byte the same as the one after it, at the speed of memcmp.
    if (std::memcmp(rest.data(), rest.data() + 1, rest.size() - 1) == 0) return WrittenAfter::UNKNOWN;
    return WrittenAfter::THE_BLOCK_BEFORE;
}

void BlockMap::markDoubled(int64_t block, int distance) {
    uint8_t& flags = flags_[static_cast<std::size_t>(block)];
    flags = static_cast<uint8_t>((flags & ((1 << DOUBLE_SHIFT) - 1)) | distance << DOUBLE_SHIFT);
}

std::vector<uint16_t> memoReaches(const BlockMap& map) {
    const int64_t n = map.size();
    std::vector<uint16_t> reach(static_cast<std::size_t>(n), NOT_A_START);
    // From the end backwards: the first 26 or garbage from each block on.
    int64_t end = -1;
    for (int64_t block = n; block-- > 0;) {
        const uint8_t flags = map.at(block);
        if (flags & DIRTY) {
            end = -1;
        } else if (flags & HAS_END) {
            end = block;
        }
        reach[static_cast<std::size_t>(block)] =
            end >= 0 && end - block < MAX_MEMO_BLOCKS ? static_cast<uint16_t>(end - block + 1) : NO_CLEAN_END;
    }
    // From the start on: where a memo can start (as startsMemo tells).
    int64_t lastHolding = 0;  // the last block before this one that is not all zeros, or the header
    if (n > 0) reach[0] = NOT_A_START;
    for (int64_t block = 1; block < n; ++block) {
        const uint8_t flags = map.at(block);
        const bool starts = !(flags & (ZERO | NO_START | DIRTY)) &&
                            (block - 1 - lastHolding >= ZERO_RUN_LOOKED_AT || lastHolding == 0 ||
                             (map.at(lastHolding) & HAS_END) != 0);
        if (!starts) reach[static_cast<std::size_t>(block)] = NOT_A_START;
        if (!(flags & ZERO)) lastHolding = block;
    }
    return reach;
}

void MapView::apply(const Edit& edit) {
    kept_.clear();
    edits_.push_back(edit);
    if (edit.insert) {
        size_ += edit.count;
    } else {
        size_ -= std::clamp<int64_t>(size_ - (edit.after + 1), 0, edit.count);
    }
}

uint8_t MapView::editedAt(int64_t block) const {
    // An inserted block (source -1) is zeros, as is one past the file.
    const int64_t from = source(block);
    return from >= 0 && from < map_->size() ? map_->at(from) : ZERO | DIRTY;
}

// Edits from the file's end backwards, as the repairs run: each moves only
// blocks the ones before it left where they were, so the edited file is one
// walk from its start, through the last edit back to the first.
std::vector<MapView::Piece> MapView::orderedPieces() const {
    std::vector<Piece> pieces;
    pieces.reserve(2 * edits_.size() + 2);
    const int64_t fileSize = map_->size();
    int64_t from = 0;  // where the rest of the edited file starts, as the edits so far walked back leave it
    int64_t by = 0;    // its distance from there in the edited file
    auto unmoved = [&](int64_t to) {
        if (from >= to) return;
        if (from < fileSize) pieces.push_back({from + by, std::min(to, fileSize) + by, from});
        if (to > fileSize) pieces.push_back({std::max(from, fileSize) + by, to + by, Piece::PAST_THE_FILE});
        from = to;
    };
    for (auto edit = edits_.rbegin(); edit != edits_.rend(); ++edit) {
        const int64_t at = edit->after + 1;
        unmoved(at);
        if (edit->insert) {
            const int64_t to = at + edit->count;
            if (from < to) pieces.push_back({from + by, to + by, Piece::INSERTED});
            from = std::max(from, to) - edit->count;
            by += edit->count;
        } else {
            from = std::max(from, at) + edit->count;
            by -= edit->count;
        }
    }
    unmoved(EVER);
    return pieces;
}

std::vector<MapView::Piece> MapView::pieces() const {
    const bool ordered = std::is_sorted(edits_.begin(), edits_.end(),
                                        [](const Edit& a, const Edit& b) { return a.after > b.after; });
    std::vector<Piece> pieces = ordered ? orderedPieces() : editedPieces();
    while (!pieces.empty() && pieces.back().from >= size_)
        pieces.pop_back();
    if (!pieces.empty()) pieces.back().to = size_;
    return pieces;
}

std::vector<MapView::Piece> MapView::editedPieces() const {
    std::vector<Piece> pieces;
    if (map_->size() > 0) pieces.push_back({0, map_->size(), 0});
    pieces.push_back({map_->size(), EVER, Piece::PAST_THE_FILE});
    std::vector<Piece> next;
    for (const Edit& edit : edits_) {
        const int64_t at = edit.after + 1;  // the first block the edit moves
        next.clear();
        next.reserve(pieces.size() + 2);
        for (const Piece& piece : pieces) {
            const auto part = [&](int64_t from, int64_t to, int64_t by) {
                if (from >= to) return;
                next.push_back({from + by, to + by, piece.source < 0 ? piece.source : piece.source + (from - piece.from)});
            };
            part(piece.from, std::min(piece.to, at), 0);
            if (edit.insert) {
                part(std::max(piece.from, at), piece.to, edit.count);
            } else {
                part(std::max(piece.from, at + edit.count), piece.to, -edit.count);
            }
        }
        // The parts come in block order (a piece split at the edit keeps its
        // halves on either side of it), so only the inserted blocks need their
        // place: a sort per edit made a file of many edits cubic.
        if (edit.insert) {
            const auto place = std::lower_bound(next.begin(), next.end(), at,
                                                [](const Piece& piece, int64_t block) { return piece.from < block; });
            next.insert(place, {at, at + edit.count, Piece::INSERTED});
        }
        pieces.swap(next);
    }
    return pieces;
}

const std::vector<MapView::Piece>& MapView::keepPieces() {
    kept_ = pieces();
    return kept_;
}

int64_t MapView::source(int64_t block) const {
    if (!kept_.empty() && block >= 0 && block < size_) {
        const auto piece = std::prev(std::upper_bound(kept_.begin(), kept_.end(), block,
                                                      [](int64_t b, const Piece& p) { return b < p.from; }));
        if (piece->source == Piece::INSERTED) return -1;
        return piece->source == Piece::PAST_THE_FILE ? map_->size() : piece->source + (block - piece->from);
    }
    for (auto edit = edits_.rbegin(); edit != edits_.rend(); ++edit) {
        if (block <= edit->after) continue;
        if (edit->insert) {
            if (block <= edit->after + edit->count) return -1;
            block -= edit->count;
        } else {
            block += edit->count;
        }
    }
    return block;
}

bool MapView::startsMemo(int64_t block) const {
    if (block < 1 || block >= size_) return false;
    if (at(block) & (ZERO | NO_START | DIRTY)) return false;
    int64_t before = block - 1;
    for (int64_t passed = 0; before > 0 && (at(before) & ZERO); --before) {
        // Zero blocks a repair inserted fill a gap where blocks were lost,
        // and with them the end of the memo before.
        if (++passed == ZERO_RUN_LOOKED_AT || (!edits_.empty() && inserted(before))) return true;
    }
    return before == 0 || (at(before) & HAS_END) != 0;
}

int64_t MapView::memoEnd(int64_t block, int64_t limit) const {
    const int64_t stop = std::min({size_, limit, block + MAX_MEMO_BLOCKS});
    for (int64_t at_ = std::max<int64_t>(block, 0); at_ < stop; ++at_) {
        const uint8_t flags = at(at_);
        if (flags & DIRTY) return -1;
        if (flags & HAS_END) return at_;
    }
    return -1;
}

}  // namespace memokit::memocheck
