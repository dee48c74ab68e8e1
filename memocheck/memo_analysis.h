// The check of a memo file against the pointers its table holds: where each
// memo ends, what it spans, which memos share or overlap, the header's next
// free block, the blocks no memo spans (and the old text in them), and a
// shift of the memos against their pointers that memoshift can undo.
//
// Pure and streaming: the records' memo fields are handed in first, then the
// memo file's bytes in order, in pieces of any size; nothing is read here.
// Memory: 16 bytes per memo pointer, the problems found, and a window of the
// last 256 blocks' flags.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memokit::memocheck {

// Shifts up to this many blocks either way are looked for.
inline constexpr int MAX_SHIFT = 64;
// The dBase IV memo block header: a dBase III reader cannot read such a file.
inline constexpr std::string_view DBASE4_BLOCK_HEADER{"\xFF\xFF\x08\x00", 4};

inline constexpr uint32_t NO_RECORD = 0;
inline constexpr uint16_t NO_FIELD = UINT16_MAX;

struct Problem {
    enum class Kind : uint8_t {
        ShortRecordCount,  // block: unused; extra: the records the file holds
        NextFreeTooLow,    // block: the next free block; extra: the end block of the highest memo
        NotABlockNumber,   // text: the field's bytes
        BlockZero,
        BeyondFile,  // extra: the memo file's last block (-1 when it has none)
        Shared,      // other: the first memo at the same block
        Overlap,     // other: the memo whose span holds this block; extra: that memo's end block
        NoEnd,
        Misalignment,  // extra: the block where the memo lies now
    };
    explicit Problem(Kind what) : kind(what) {}

    Kind kind;
    bool deleted = false;
    uint16_t field = NO_FIELD;    // index into the table's memo fields
    uint32_t record = NO_RECORD;  // counted from 1
    uint64_t block = 0;
    int64_t extra = 0;
    uint32_t otherRecord = NO_RECORD;
    uint16_t otherField = NO_FIELD;
    std::string text;
};

struct UnreferencedRange {
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t textBytes = 0;  // printable bytes (32-126) in the range's blocks
};

// A shift of the memos against their pointers from `fromBlock` on, and the
// memoshift run that undoes it: insert `shift` zero blocks after `after`
// (shift > 0: blocks were lost), or delete -shift blocks after it.
struct Misalignment {
    uint64_t fromBlock = 0;  // the first pointer in place only at the shift
    int shift = 0;           // the memos lie this many blocks below their pointers
    uint32_t record = NO_RECORD;
    uint16_t field = NO_FIELD;
    uint64_t after = 0;     // K: the end block of the last memo taken as unshifted
    uint64_t afterLow = 0;  // the shift began after a block in afterLow..afterHigh
    uint64_t afterHigh = 0;
    uint64_t inPlaceAtBoth = 0;  // pointers before fromBlock that fit either way
    // The memo before fromBlock, read unshifted, runs into the shifted blocks.
    bool withinMemo = false;

    bool insert() const { return shift > 0; }
    int count() const { return shift > 0 ? shift : -shift; }
};

struct CheckResult {
    uint64_t recordsInHeader = 0;
    uint64_t recordsChecked = 0;
    uint64_t deletedRecords = 0;
    uint64_t memos = 0;  // memo fields holding a block number
    int64_t memoLength = 0;
    uint64_t memoBlocks = 0;                      // a short last block counts: the readers read it
    std::optional<uint32_t> nextFree;             // from the header block, when it has 4 bytes
    std::vector<Problem> problems;                // file-level ones first, then by record and field
    std::vector<UnreferencedRange> unreferenced;  // only ranges holding printable bytes
    uint64_t unreferencedBlocks = 0;              // all of them, with and without text
    uint64_t unreferencedTextBytes = 0;
    uint64_t unreferencedEmptyBlocks = 0;
    std::optional<Misalignment> misalignment;
    // A referenced block carries the dBase IV block header: the file is
    // another kind, and nothing else of the result holds.
    std::optional<uint64_t> dbase4Block;
};

class MemoAnalysis {
public:
    MemoAnalysis(int64_t memoLength, uint64_t recordsInHeader, uint64_t recordsHeld);

    // At most this many memo fields will come: room for them at once.
    void expectPointers(uint64_t count);
    // One memo field of a record (records from 1, in order; deleted ones too).
    void addField(uint32_t record, bool deleted, uint16_t field, std::string_view bytes);
    // Counts a record once, whether or not its memo fields hold anything.
    void addRecord(bool deleted);

    // The memo file's bytes from offset 0 on, in order, in pieces of any size.
    void addMemoBytes(std::string_view bytes);
    // `count` bytes of zeros next (a hole of the file), as addMemoBytes of
    // them would take them, in time that grows with the pointers among
    // them, not with their blocks.
    void addZeroBytes(uint64_t count);
    // After the last byte.
    CheckResult finish();

private:
    struct Pointer {
        uint32_t record;
        uint32_t block;  // saturated: every value this high lies beyond any file
        uint32_t end;    // NO_END, or the block holding the memo's first 26
        uint16_t field;
        uint8_t deleted;
        uint8_t pad;
    };
    static constexpr uint32_t NO_END = UINT32_MAX;
    static constexpr std::size_t WINDOW = 256;
    enum BlockFlag : uint8_t { HAS_END = 1, STARTS_MEMO = 2, DBASE4 = 4 };
    using ShiftMask = std::bitset<2 * MAX_SHIFT + 1>;  // bit s + MAX_SHIFT

    void sortPointers();
    void processBlock(std::string_view block);
    void placePointer(std::size_t index);
    ShiftMask inPlaceMask(uint64_t block) const;
    void findOverlaps();
    void findMisalignment();
    uint64_t endOrLast(const Pointer& pointer) const;

    CheckResult result_;
    std::vector<Pointer> pointers_;
    bool sorted_ = false;

    std::string partial_;  // a block's bytes not yet complete
    uint64_t nextBlock_ = 0;
    std::array<uint8_t, WINDOW> flags_{};
    bool followsEnd_ = false;   // the last block that is not all zeros is the header or holds a 26
    std::size_t openFrom_ = 0;  // pointers [openFrom_, startCursor_) wait for their end
    std::size_t startCursor_ = 0;
    std::size_t placeCursor_ = 0;  // pointers whose shifts are not yet known
    std::optional<UnreferencedRange> range_;

    // The first pointer, in block order, that is not in place at shift 0;
    // the shifts at which it and every later one are in place; and for the
    // pointers before it, the last one not in place at each shift.
    std::optional<std::size_t> firstMisplaced_;
    ShiftMask suffixInPlace_;
    std::array<int64_t, 2 * MAX_SHIFT + 1> lastMisplacedAt_;
};

}  // namespace memokit::memocheck
