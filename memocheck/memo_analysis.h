// The check of a memo file against the pointers its table holds: where each
// memo ends, what it spans, which memos share or overlap, the header's next
// free block, the blocks no memo spans (and the old text in them), and the
// shifts of the memos against their pointers with the memoshift repairs
// that undo them (see shift_model.h).
//
// Pure and streaming: the records' memo fields are handed in first, then the
// memo file's bytes in order, in pieces of any size; nothing is read here.
// Memory: 16 bytes per memo pointer, one byte per block, the problems found;
// when the pointers do not all fit, about 100 bytes more per pointer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memocheck/block_map.h"
#include "memocheck/shift_model.h"

namespace memokit::memocheck {
// The dBase IV memo block header: a dBase III reader cannot read such a file.
inline constexpr std::string_view DBASE4_BLOCK_HEADER{"\xFF\xFF\x08\x00", 4};

inline constexpr uint32_t NO_RECORD = 0;
inline constexpr uint16_t NO_FIELD = UINT16_MAX;

struct Problem {
    enum class Kind : uint8_t {
        ShortRecordCount,    // block: unused; extra: the records the file holds
        NextFreeTooLow,      // block: the next free block; extra: the end block of the highest memo
        NextFreeBeyondFile,  // block: the next free block; extra: the blocks the file holds
        LostTail,            // block: the first pointer beyond the file; extra: the memos beyond it
        NotABlockNumber,     // text: the field's bytes
        BeyondFile,          // extra: the memo file's last block (-1 when it has none)
        ZeroBlock,
        Shared,        // other: the first memo at the same block
        Overlap,       // other: the memo whose span holds this block; extra: that memo's end block
        NoEnd,
        NotAMemoStart,
        BrokenMemo,    // extra: the zero or garbage block the memo runs into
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

// A memo pointer whose memo is in doubt because of another record's memo
// (the other*). At a doubled block: the block is a copy of the one
// `distance` before it, which the other pointer reads as its memo; records
// never share a memo, so this one's may be lost or moved. Right behind
// junk: the memo read here may be the rest of the other one, which the junk
// broke.
struct MemoInDoubt {
    uint32_t record = NO_RECORD;
    uint16_t field = NO_FIELD;
    bool deleted = false;
    uint64_t block = 0;
    uint32_t otherRecord = NO_RECORD;
    uint16_t otherField = NO_FIELD;
    uint64_t otherBlock = 0;
};

struct CheckResult {
    uint64_t recordsInHeader = 0;
    uint64_t recordsChecked = 0;
    uint64_t deletedRecords = 0;
    uint64_t memos = 0;        // memo fields holding a block number above 0
    uint64_t emptyFields = 0;  // memo fields that are blank or read 0: no memo
    int64_t memoLength = 0;
    uint64_t memoBlocks = 0;                      // a short last block counts: the readers read it
    std::optional<uint32_t> nextFree;             // from the header block, when it has 4 bytes
    std::vector<Problem> problems;                // file-level ones first, then by record and field
    std::vector<UnreferencedRange> unreferenced;  // only ranges holding printable bytes
    uint64_t unreferencedBlocks = 0;              // all of them, with and without text
    uint64_t unreferencedTextBytes = 0;  // printable bytes other than spaces
    uint64_t unreferencedEmptyBlocks = 0;
    std::vector<Shift> shifts;   // in block order
    std::vector<Edit> repairs;   // the safe ones, in the order to run them
    std::optional<LostTail> lostTail;
    std::optional<ExtraBlocks> extraBlocks;
    std::optional<MissingBlocks> missingBlocks;
    std::vector<uint32_t> misfitsInDoubt;
    std::vector<MemoInDoubt> copiedMemos;  // in block order
    // Pointers right behind the zero or garbage blocks that break another
    // memo (otherBlock: the first of those blocks): the memo read there may
    // be the rest of the broken one, the blocks having come in.
    std::vector<MemoInDoubt> brokenMemoRests;  // in block order
    // A referenced block carries the dBase IV block header: the file is
    // another kind, and nothing else of the result holds.
    std::optional<uint64_t> dbase4Block;
};

// What the pass over the blocks takes from a block's bytes alone.
struct ScannedBlock {
    uint8_t flags = 0;  // blockFlags, and the distance of a doubled run (BlockMap's bits)
    uint8_t tag = 0;    // of its first bytes
    uint8_t written = 0;  // BlockMap's WrittenAfter: its bytes behind its memo's end against the block before
};

// The part of the pass over a memo file's blocks that needs nothing but
// their bytes in order: each block's flags, and whether it holds the bytes
// of one of the blocks just before it (a doubled run). It keeps the last
// blocks and a tag of each to compare with.
class BlockScanner {
public:
    // Block `number`, whose `blocksBefore` blocks before lie just before it
    // in memory; `keep`: a later piece looks back at this block.
    ScannedBlock scan(std::string_view block, uint64_t number, std::size_t blocksBefore, bool keep);
    // A block that another scanner scanned: the tags and the kept bytes
    // follow it as scan() would have left them.
    void took(ScannedBlock scanned, std::string_view block, uint64_t number, bool keep);
    // `count` blocks of zeros from block `number` on, as scan() of each leaves them.
    void tookZeroBlocks(uint64_t number, uint64_t count);

private:
    void keepBlock(std::string_view block, uint64_t number);

    // The last blocks, and a byte of each (the last block's lowest).
    std::array<std::array<char, 512>, MAX_DOUBLE> recent_{};
    uint64_t tags_ = 0;
};

class MemoAnalysis {
public:
    // The most blocks a memo file may have: its header counts them in 32
    // bits, and so does the check, with the highest number kept for "beyond
    // the file" and "no end". A longer file must be refused before it is
    // checked.
    static constexpr uint64_t MOST_BLOCKS = UINT32_MAX;
    // The blocks of a memo file of `memoLength` bytes, as the check counts
    // them.
    static uint64_t blocksOf(int64_t memoLength);

    // At most MOST_BLOCKS.
    MemoAnalysis(int64_t memoLength, uint64_t recordsInHeader, uint64_t recordsHeld);

    // At most this many memo fields will come: room for them at once.
    void expectPointers(uint64_t count);
    // One memo field of a record (records from 1, in order; deleted ones too).
    void addField(uint32_t record, bool deleted, uint16_t field, std::string_view bytes);
    // Counts a record once, whether or not its memo fields hold anything.
    void addRecord(bool deleted);

    // The memo file's bytes from offset 0 on, in order, in pieces of any size.
    void addMemoBytes(std::string_view bytes);
    // The same, with each of the piece's whole blocks scanned already
    // (`scanned[i]` the i-th), for a piece that starts at a block's start.
    void addMemoBytes(std::string_view bytes, const ScannedBlock* scanned);
    // `count` bytes of zeros next (a hole of the file), as addMemoBytes of
    // them would take them, in time that grows with the pointers among
    // them, not with their blocks.
    void addZeroBytes(uint64_t count);
    // After the last byte; bytes short of the length given read as zeros.
    // `boundary`, when given, is called between the steps of the repair
    // planning (see planShifts): a stop throws from it.
    CheckResult finish(const std::function<void()>& boundary = {});

private:
    struct Pointer {
        uint32_t record;
        uint32_t block;  // saturated: every value this high lies beyond any file
        uint32_t end;    // NO_END, or the block holding the memo's first 26
        uint16_t field;
        uint8_t deleted;
        uint8_t read;  // STARTS, BROKEN and COPIED, found as the blocks come
    };
    static constexpr uint32_t NO_END = UINT32_MAX;
    static_assert(MOST_BLOCKS - 1 < NO_END, "the last block's number must read neither as beyond nor as no end");
    // A memo can start at the pointer's block (as MapView::startsMemo tells);
    // read from there, it runs into a zero or garbage block before its first 26
    // (or at it).
    static constexpr uint8_t STARTS = 1;
    static constexpr uint8_t BROKEN = 2;
    // The block is a doubled one with text before its end.
    static constexpr uint8_t COPIED = 4;

    void sortPointers();
    // `blocksBefore`: blocks of the same piece that lie just before this one
    // in memory; `keep`: a later piece looks back at this block.
    // `known`: what scanning the block gave, or null to scan it.
    void processBlock(std::string_view block, std::size_t blocksBefore = 0, bool keep = true,
                      const ScannedBlock* known = nullptr);
    void findOverlaps(std::vector<uint8_t>& covered);
    void findMisplaced(const std::vector<uint8_t>& covered);
    void findCopies();
    void findBrokenMemoRests();
    void findShifts(const std::function<void()>& boundary);
    uint64_t endOrLast(const Pointer& pointer) const;

    CheckResult result_;
    std::vector<Pointer> pointers_;
    bool sorted_ = false;

    std::string partial_;  // a block's bytes not yet complete
    uint64_t nextBlock_ = 0;
    BlockMap map_;
    std::vector<uint32_t> firstWords_;  // of the first blocks, to tell the header
    BlockScanner scanner_;
    std::size_t openFrom_ = 0;  // pointers [openFrom_, startCursor_) wait for their end
    std::size_t startCursor_ = 0;
    std::size_t brokenTo_ = 0;  // of those, [openFrom_, brokenTo_) met a zero or garbage block
    // The last block before this one that is not all zeros (0: the header, or none), and whether it holds a 26.
    uint64_t lastHolding_ = 0;
    bool lastHoldingEnds_ = false;
    // Every memo that ended so far is whole where its pointers say, up to
    // the next pointer's block (as MapView::wholeMemo reads it).
    bool wholeSoFar_ = true;
    bool shared_ = false;  // two pointers or more at one block
    bool allWhole() const { return wholeSoFar_ && openFrom_ == pointers_.size(); }
    std::optional<UnreferencedRange> range_;
};

}  // namespace memokit::memocheck
