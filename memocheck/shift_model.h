// Where a memo file's blocks went wrong, as one model of the whole file: for
// every memo pointer and every shift up to 64 blocks either way, whether a
// memo can start where the shift puts it; the shift chosen for each stretch
// of pointers that explains the most of them with the fewest changes; for
// every change of shift the memoshift repair that undoes it, placed by
// reading the repaired layout; and every repair tried on the block map
// before it is offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "memocheck/block_map.h"

namespace memokit::memocheck {

// Shifts up to this many blocks either way are looked for.
inline constexpr int MAX_SHIFT = 64;
// Repairs are planned for up to this many damages in one file. Each is a
// separate run of blocks lost or come in, which a broken writer or copy
// leaves a few of; far more is a memo file that is not the table's (its
// memos land on the pointers by chance), where no repair is right, and
// judging each repair against all the others costs a reading of the whole
// file per damage.
inline constexpr std::size_t MOST_DAMAGES_REPAIRED = 100;

struct PointerRef {
    uint64_t block = 0;
    uint32_t record = 0;
    uint16_t field = 0;
    bool deleted = false;
};

// One change of shift: from `fromBlock` on the memos lie `shift` blocks
// further below their pointers than before it (shift > 0: blocks were lost
// there, repaired by inserting zero blocks; shift < 0: blocks too many,
// repaired by leaving them out).
struct Shift {
    uint64_t fromBlock = 0;  // the first pointer of the stretch
    uint32_t record = 0;
    uint16_t field = 0;
    int shift = 0;
    int stretchShift = 0;   // the shift of the memos from here on, against their pointers
    int64_t afterLow = 0;   // the damage lies after a block from afterLow...
    int64_t afterHigh = 0;  // ...to afterHigh (-1: before block 0)
    bool uncertain = false;
    // Blocks whose repaired place is not known, when uncertain: what
    // memoscan should show.
    int64_t showFrom = 0;
    int64_t showTo = 0;
    std::vector<uint32_t> recordsInDoubt;  // their memo may be a neighbour's after the repair
    std::vector<uint32_t> recordsLost;     // their memo lay in the lost blocks
    std::optional<Edit> repair;            // none: no safe repair is known
    std::string noRepair;                  // why not

    bool insert() const { return shift > 0; }
    int count() const { return shift > 0 ? shift : -shift; }
};

// Pointers beyond the file's last block, with the header counting more
// blocks than the file holds, and no shift that brings them back.
struct LostTail {
    uint64_t fromBlock = 0;
    uint64_t memos = 0;
    uint64_t fileBlocks = 0;
    std::vector<uint32_t> records;
    // Inside the file: their memo may be a neighbour's, were the blocks
    // lost before them instead of at the end.
    std::vector<uint32_t> recordsInDoubt;
};

// More blocks in the file than the header's next free block tells, that
// no shift explains: blocks may have come in before or inside the last
// memos, which would then read them.
struct ExtraBlocks {
    uint64_t count = 0;  // the blocks beyond the header's count
    std::vector<uint32_t> recordsInDoubt;
};

// Fewer blocks in the file than the header's next free block tells, with
// no pointer beyond its end and no shift that explains them: blocks lost
// before or inside the last memos, which would then read a neighbour's.
struct MissingBlocks {
    uint64_t count = 0;  // the blocks the header counts beyond the file
    std::vector<uint32_t> recordsInDoubt;
};

struct ShiftPlan {
    std::vector<Shift> shifts;   // in block order
    std::vector<Edit> repairs;   // in the order to run them: from the file's end backwards
    std::optional<LostTail> lostTail;
    std::optional<ExtraBlocks> extraBlocks;
    std::optional<MissingBlocks> missingBlocks;
    // Memos not found at their pointers that no shift explains: the records
    // whose memo may be a neighbour's.
    std::vector<uint32_t> misfitsInDoubt;
};

// `pointers` sorted by block, none at block 0; `nextFree` from the header;
// `firstWords` the first four bytes of the file's first blocks, as a next
// free block would be read from them (to tell the header from blocks that
// came in front of it). `boundary`, when given, is called between the
// planning's steps, a reading of the file apart at most: a stop throws
// from it.
ShiftPlan planShifts(const BlockMap& map, const std::vector<PointerRef>& pointers, std::optional<uint32_t> nextFree,
                     const std::vector<uint32_t>& firstWords, const std::function<void()>& boundary = {});

}  // namespace memokit::memocheck
