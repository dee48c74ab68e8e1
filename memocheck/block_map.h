// What memocheck keeps of each block of a memo file: one byte of flags, from
// which it reads where memos can start and end without the bytes, and views
// of the same blocks with planned repairs (blocks inserted or left out)
// applied, so that a repair is judged before it is printed.
//
// One byte per block: 2 KiB per MiB of memo file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace memokit::memocheck {

enum BlockFlag : uint8_t {
    ZERO = 1,       // 512 bytes of 0
    HAS_END = 2,    // holds a 26
    NO_START = 4,   // opens with a 26 not followed by another: a lone end byte, Clipper's block 1
    DIRTY = 8,      // before its first 26, bytes that memo text never holds (NUL, control runs, 0xFF)
    DBASE4 = 16,    // opens with the dBase IV block header
};
// Bits 5-7: the block holds the same bytes as the block this many (1 to 7)
// before it, 0 when none of them: a doubled run.
inline constexpr int DOUBLE_SHIFT = 5;
inline constexpr int MAX_DOUBLE = 7;
constexpr int doubledDistance(uint8_t flags) { return flags >> DOUBLE_SHIFT; }
// Longer runs without an end byte are not read as one memo (dBase's memos
// stay far below 512 KiB).
inline constexpr int64_t MAX_MEMO_BLOCKS = 1024;
// Zero blocks passed over when looking back for the end before a block.
inline constexpr int64_t ZERO_RUN_LOOKED_AT = 4096;

// The flags of one block (a short last block too) from its bytes.
uint8_t blockFlags(std::string_view block);

// dBase and Clipper write a memo through one 512-byte buffer: behind the
// end bytes of a memo's last block lie the bytes the buffer held, those of
// the block written before it. A block whose bytes there (at least
// WRITTEN_AFTER_BYTES of them, not all alike) are those of the block just
// before it was most likely written right after it (or after blocks of
// shorter memos that left those bytes alone); one whose bytes there are
// others was not: blocks between them were lost, or it was written anew
// (or the writer pads with one byte: ANOTHER alone tells little).
enum class WrittenAfter : uint8_t { UNKNOWN = 0, THE_BLOCK_BEFORE = 1, ANOTHER = 2 };
inline constexpr int WRITTEN_AFTER_BYTES = 8;
WrittenAfter writtenAfter(std::string_view block, std::string_view before);

// A repair as memoshift runs it: `count` zero blocks inserted after block
// `after`, or `count` blocks after it left out; `after` -1 is before block 0.
struct Edit {
    int64_t after = 0;
    int64_t count = 0;
    bool insert = false;
};

// The blocks of a file, as flags.
class BlockMap {
public:
    void reserve(int64_t blocks) { flags_.reserve(static_cast<std::size_t>(blocks)); }
    void add(uint8_t flags) { flags_.push_back(flags); }
    void addZeroBlocks(int64_t count) { flags_.insert(flags_.end(), static_cast<std::size_t>(count), ZERO | DIRTY); }
    void markDoubled(int64_t block, int distance);
    // Whether each block was written right after the one before (zero
    // blocks and blocks never told: UNKNOWN).
    void addWrittenAfter(int64_t block, WrittenAfter written) {
        if (written == WrittenAfter::UNKNOWN) return;
        const auto b = static_cast<std::size_t>(block);
        if (before_.size() <= b) {
            before_.resize(b + 1);
            another_.resize(b + 1);
        }
        before_[b] = written == WrittenAfter::THE_BLOCK_BEFORE;
        another_[b] = written == WrittenAfter::ANOTHER;
        throughABuffer_ = throughABuffer_ || before_[b];
    }
    // Some block was written right after the one before through a
    // writer's buffer (dBase, Clipper): the file's blocks are written whole.
    bool writtenThroughABuffer() const { return throughABuffer_; }
    WrittenAfter writtenAfter(int64_t block) const {
        const auto b = static_cast<std::size_t>(block);
        if (block < 0 || b >= before_.size()) return WrittenAfter::UNKNOWN;
        return before_[b] ? WrittenAfter::THE_BLOCK_BEFORE : another_[b] ? WrittenAfter::ANOTHER : WrittenAfter::UNKNOWN;
    }
    int64_t size() const { return static_cast<int64_t>(flags_.size()); }
    uint8_t at(int64_t block) const { return flags_[static_cast<std::size_t>(block)]; }
    // The file ends inside its last block, and not right after an end
    // byte, as a memo file whose last block is short ends: it was cut.
    void markEndCut() { endCut_ = true; }
    bool endCut() const { return endCut_; }
    // The file ends inside its last block right after the end bytes of
    // the memo it holds, as writers of short last blocks leave it.
    void markEndWritten() { endWritten_ = true; }
    bool endWritten() const { return endWritten_; }

private:
    std::vector<uint8_t> flags_;
    // Only up to the last block told; two bits per block.
    std::vector<bool> before_;
    std::vector<bool> another_;
    bool throughABuffer_ = false;
    bool endCut_ = false;
    bool endWritten_ = false;
};

// For every block of the unedited map, what MapView's startsMemo and
// memoEnd(block, size()) tell, found in one pass each way: NOT_A_START, the
// memo's length in blocks up to its end block, or NO_CLEAN_END.
inline constexpr uint16_t NOT_A_START = 0;
inline constexpr uint16_t NO_CLEAN_END = UINT16_MAX;
static_assert(MAX_MEMO_BLOCKS < NO_CLEAN_END);
std::vector<uint16_t> memoReaches(const BlockMap& map);

// The map as it reads after `edits`, applied in their order (each one's
// `after` counts blocks of the file the edits before it left).
class MapView {
public:
    explicit MapView(const BlockMap& map) : map_(&map), size_(map.size()) {}
    void apply(const Edit& edit);
    const std::vector<Edit>& edits() const { return edits_; }

    int64_t size() const { return size_; }
    // The flags of block `block` of the edited file (0 <= block < size()).
    uint8_t at(int64_t block) const {
        if (!edits_.empty()) return editedAt(block);
        return block >= 0 && block < map_->size() ? map_->at(block) : ZERO | DIRTY;
    }
    // The block is one of the zero blocks an edit inserted.
    bool inserted(int64_t block) const { return source(block) < 0; }
    // The block of the unedited file that this one is; -1 for an inserted one.
    int64_t source(int64_t block) const;
    // A memo can start here: the block holds something, does not open with
    // a lone end byte, and the last block before it that is not all zeros is
    // the header or holds an end byte, or zero blocks an edit inserted come
    // before it.
    bool startsMemo(int64_t block) const;
    // The block that ends a memo read from `block` (start or not): its first
    // 26, reached through clean blocks only; -1 when a zero or dirty block,
    // the file's end or `limit` (exclusive) comes first.
    int64_t memoEnd(int64_t block, int64_t limit) const;
    // A memo starts at `block` and ends, clean, before `limit`.
    bool wholeMemo(int64_t block, int64_t limit) const {
        return startsMemo(block) && memoEnd(block, limit) >= 0;
    }

    // A run of blocks of the edited file, [from, to): one run of the
    // unedited file (`source` its first block there), zero blocks an edit
    // inserted, or blocks past the file's end before such zero blocks.
    struct Piece {
        static constexpr int64_t INSERTED = -1;
        static constexpr int64_t PAST_THE_FILE = -2;
        int64_t from = 0;
        int64_t to = 0;
        int64_t source = 0;
    };
    // The whole edited file as such runs, in block order.
    std::vector<Piece> pieces() const;
    // The pieces, found once and kept until the next edit: every block is
    // then looked up among them, not through every edit (a view of many
    // edits read at many blocks).
    const std::vector<Piece>& keepPieces();

private:
    // Past the file's last piece: an edit may bring blocks from past its end
    // (the zeros there, or zero blocks inserted there) into it.
    static constexpr int64_t EVER = INT64_MAX / 4;
    uint8_t editedAt(int64_t block) const;
    std::vector<Piece> orderedPieces() const;  // for edits from the file's end backwards, in one walk
    std::vector<Piece> editedPieces() const;   // for edits in any order, one after the other

    const BlockMap* map_;
    int64_t size_;
    std::vector<Edit> edits_;
    std::vector<Piece> kept_;  // keepPieces(), empty until then
};

}  // namespace memokit::memocheck
