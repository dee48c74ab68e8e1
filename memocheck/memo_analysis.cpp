#include "memocheck/memo_analysis.h"

#include <algorithm>

#include "files/memo_file.h"
#include "memocheck/table_header.h"

namespace memokit::memocheck {

namespace {

// Printable bytes of a block; written so that the compiler vectorises it.
uint64_t countTextBytes(std::string_view bytes) {
    uint64_t count = 0;
    for (char c : bytes)
        count += static_cast<unsigned char>(static_cast<unsigned char>(c) - 32) < 95;
    return count;
}

bool allZero(std::string_view bytes) {
    unsigned char any = 0;
    for (char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any == 0;
}

uint32_t little32(std::string_view bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

constexpr int bit(int shift) { return shift + MAX_SHIFT; }

}  // namespace

MemoAnalysis::MemoAnalysis(int64_t memoLength, uint64_t recordsInHeader, uint64_t recordsHeld) {
    result_.memoLength = memoLength;
    result_.memoBlocks = static_cast<uint64_t>((memoLength + BLOCK_SIZE - 1) / BLOCK_SIZE);
    result_.recordsInHeader = recordsInHeader;
    if (recordsHeld < recordsInHeader) {
        Problem problem(Problem::Kind::ShortRecordCount);
        problem.extra = static_cast<int64_t>(recordsHeld);
        result_.problems.push_back(problem);
    }
    lastMisplacedAt_.fill(-1);
}

void MemoAnalysis::expectPointers(uint64_t count) {
    pointers_.reserve(static_cast<std::size_t>(std::min<uint64_t>(count, pointers_.max_size())));
}

void MemoAnalysis::addRecord(bool deleted) {
    ++result_.recordsChecked;
    if (deleted) ++result_.deletedRecords;
}

void MemoAnalysis::addField(uint32_t record, bool deleted, uint16_t field, std::string_view bytes) {
    const MemoPointer pointer = parseMemoPointer(bytes);
    if (pointer.kind == MemoPointer::Kind::Blank) return;
    Problem problem(Problem::Kind::NotABlockNumber);
    problem.record = record;
    problem.field = field;
    problem.deleted = deleted;
    if (pointer.kind == MemoPointer::Kind::NotANumber) {
        problem.text.assign(bytes);
        result_.problems.push_back(std::move(problem));
        return;
    }
    ++result_.memos;
    problem.block = pointer.block;
    if (pointer.block == 0) {
        problem.kind = Problem::Kind::BlockZero;
        result_.problems.push_back(problem);
    } else if (pointer.block >= result_.memoBlocks) {
        problem.kind = Problem::Kind::BeyondFile;
        problem.extra = static_cast<int64_t>(result_.memoBlocks) - 1;
        result_.problems.push_back(problem);
    }
    const uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(pointer.block, UINT32_MAX));
    pointers_.push_back({record, block, NO_END, field, static_cast<uint8_t>(deleted), 0});
}

void MemoAnalysis::sortPointers() {
    if (sorted_) return;
    sorted_ = true;
    // In place (a stable sort would take a second copy): equal blocks in
    // record and field order.
    std::sort(pointers_.begin(), pointers_.end(), [](const Pointer& a, const Pointer& b) {
        if (a.block != b.block) return a.block < b.block;
        if (a.record != b.record) return a.record < b.record;
        return a.field < b.field;
    });
}

void MemoAnalysis::addMemoBytes(std::string_view bytes) {
    sortPointers();
    if (!partial_.empty()) {
        const std::size_t take = std::min(bytes.size(), static_cast<std::size_t>(BLOCK_SIZE) - partial_.size());
        partial_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (partial_.size() < static_cast<std::size_t>(BLOCK_SIZE)) return;
        processBlock(partial_);
        partial_.clear();
    }
    while (bytes.size() >= static_cast<std::size_t>(BLOCK_SIZE)) {
        processBlock(bytes.substr(0, BLOCK_SIZE));
        bytes.remove_prefix(BLOCK_SIZE);
    }
    partial_.assign(bytes);
}

void MemoAnalysis::addZeroBytes(uint64_t count) {
    static const std::string ZERO_BLOCK(BLOCK_SIZE, '\0');
    sortPointers();
    // Up to the next block boundary, and the last part block, as bytes.
    while (count > 0 && !partial_.empty()) {
        const auto take =
            static_cast<std::size_t>(std::min<uint64_t>(count, static_cast<uint64_t>(BLOCK_SIZE) - partial_.size()));
        addMemoBytes(std::string_view(ZERO_BLOCK).substr(0, take));
        count -= take;
    }
    uint64_t blocks = count / BLOCK_SIZE;
    while (blocks > 0) {
        const uint64_t number = nextBlock_;
        // A zero block where something happens (the header, a pointer that
        // starts there, a pointer whose shifts are due) goes the usual way.
        uint64_t quiet = blocks;
        if (startCursor_ < pointers_.size())
            quiet = std::min<uint64_t>(
                quiet, pointers_[startCursor_].block - std::min<uint64_t>(number, pointers_[startCursor_].block));
        if (placeCursor_ < pointers_.size()) {
            const uint64_t due = pointers_[placeCursor_].block + uint64_t{MAX_SHIFT};
            quiet = std::min<uint64_t>(quiet, due > number ? due - number : 0);
        }
        if (number == 0 || quiet == 0) {
            processBlock(ZERO_BLOCK);
            --blocks;
            continue;
        }
        // Blocks with nothing in them and nothing pointing at them: what
        // processBlock would record for each, at once.
        if (quiet >= WINDOW) {
            flags_.fill(0);
        } else {
            for (uint64_t i = 0; i < quiet; ++i)
                flags_[(number + i) % WINDOW] = 0;
        }
        if (openFrom_ >= startCursor_) {
            result_.unreferencedBlocks += quiet;
            result_.unreferencedEmptyBlocks += quiet;
        } else if (range_) {
            // Within a memo that has no end yet: the old text before it is done.
            result_.unreferenced.push_back(*range_);
            range_.reset();
        }
        nextBlock_ += quiet;
        blocks -= quiet;
    }
    const uint64_t rest = count % BLOCK_SIZE;
    if (rest > 0) addMemoBytes(std::string_view(ZERO_BLOCK).substr(0, static_cast<std::size_t>(rest)));
}

void MemoAnalysis::processBlock(std::string_view block) {
    const uint64_t number = nextBlock_++;
    const bool hasEnd = findEndOfMemo(block) >= 0;
    uint8_t flags = hasEnd ? HAS_END : 0;
    if (block.substr(0, DBASE4_BLOCK_HEADER.size()) == DBASE4_BLOCK_HEADER) flags |= DBASE4;
    // A memo can begin here: the block holds something, and it follows the
    // header or a block in which a memo ended. Zero blocks between are passed
    // over: dBase never writes one inside a memo, and they are what memoshift
    // inserts, so a repaired file keeps its memos in place.
    const bool empty = allZero(block);
    if (number >= 1 && !empty && followsEnd_) flags |= STARTS_MEMO;
    if (number == 0 || !empty) followsEnd_ = number == 0 || hasEnd;
    flags_[number % WINDOW] = flags;

    if (number == 0) {
        if (block.size() >= 4) result_.nextFree = little32(block);
        // Pointers to the header neither begin nor span anything.
        while (startCursor_ < pointers_.size() && pointers_[startCursor_].block == 0)
            ++startCursor_;
        openFrom_ = startCursor_;
    } else {
        while (startCursor_ < pointers_.size() && pointers_[startCursor_].block == number) {
            if ((flags & DBASE4) && !result_.dbase4Block) result_.dbase4Block = number;
            ++startCursor_;
        }
        const bool spanned = openFrom_ < startCursor_;
        if (spanned) {
            if (range_) {
                result_.unreferenced.push_back(*range_);
                range_.reset();
            }
        } else {
            ++result_.unreferencedBlocks;
            const uint64_t text = countTextBytes(block);
            if (text == 0) {
                // Empty unreferenced blocks do not end a range of old text:
                // a file of text and empty blocks in turn is one range, not
                // one per block (whose report would grow with the file).
                ++result_.unreferencedEmptyBlocks;
            } else {
                if (!range_) range_ = UnreferencedRange{number, number, 0};
                range_->to = number;
                range_->textBytes += text;
                result_.unreferencedTextBytes += text;
            }
        }
        if (hasEnd) {
            for (std::size_t i = openFrom_; i < startCursor_; ++i)
                pointers_[i].end = static_cast<uint32_t>(number);
            openFrom_ = startCursor_;
        }
    }

    while (placeCursor_ < pointers_.size() && pointers_[placeCursor_].block + uint64_t{MAX_SHIFT} <= number) {
        placePointer(placeCursor_++);
    }
}

MemoAnalysis::ShiftMask MemoAnalysis::inPlaceMask(uint64_t block) const {
    ShiftMask mask;
    const int64_t pointer = static_cast<int64_t>(block);
    const int64_t processed = static_cast<int64_t>(nextBlock_);
    for (int shift = -MAX_SHIFT; shift <= MAX_SHIFT; ++shift) {
        const int64_t at = pointer - shift;
        if (at >= 1 && at < processed && (flags_[static_cast<std::size_t>(at) % WINDOW] & STARTS_MEMO)) {
            mask.set(static_cast<std::size_t>(bit(shift)));
        }
    }
    return mask;
}

void MemoAnalysis::placePointer(std::size_t index) {
    const ShiftMask mask = inPlaceMask(pointers_[index].block);
    if (firstMisplaced_) {
        suffixInPlace_ &= mask;
        return;
    }
    if (!mask.test(bit(0))) {
        firstMisplaced_ = index;
        suffixInPlace_ = mask;
        return;
    }
    for (int b = 0; b < 2 * MAX_SHIFT + 1; ++b) {
        if (!mask.test(static_cast<std::size_t>(b)))
            lastMisplacedAt_[static_cast<std::size_t>(b)] = static_cast<int64_t>(index);
    }
}

uint64_t MemoAnalysis::endOrLast(const Pointer& pointer) const {
    // A memo without an end runs to the file's last block.
    return pointer.end == NO_END ? result_.memoBlocks - 1 : pointer.end;
}

void MemoAnalysis::findOverlaps() {
    std::optional<std::size_t> head;
    std::optional<std::size_t> highest;
    for (std::size_t i = 0; i < pointers_.size(); ++i) {
        const Pointer& pointer = pointers_[i];
        if (pointer.block == 0 || pointer.block >= result_.memoBlocks) continue;
        highest = i;
        // Memos with the same end form a group: the first one's span holds
        // the starts of all the others.
        if (!head || pointers_[*head].end != pointer.end) head = i;
        Problem problem(Problem::Kind::Shared);
        problem.record = pointer.record;
        problem.field = pointer.field;
        problem.deleted = pointer.deleted != 0;
        problem.block = pointer.block;
        if (pointer.end == NO_END) {
            problem.kind = Problem::Kind::NoEnd;
            result_.problems.push_back(problem);
        }
        if (*head != i) {
            const Pointer& other = pointers_[*head];
            problem.kind = other.block == pointer.block ? Problem::Kind::Shared : Problem::Kind::Overlap;
            problem.otherRecord = other.record;
            problem.otherField = other.field;
            problem.extra = static_cast<int64_t>(endOrLast(other));
            result_.problems.push_back(problem);
        }
    }
    if (highest && result_.nextFree) {
        const uint64_t end = endOrLast(pointers_[*highest]);
        if (*result_.nextFree <= end) {
            Problem problem(Problem::Kind::NextFreeTooLow);
            problem.block = *result_.nextFree;
            problem.extra = static_cast<int64_t>(end);
            result_.problems.push_back(problem);
        }
    }
}

void MemoAnalysis::findMisalignment() {
    if (!firstMisplaced_) return;
    const std::size_t first = *firstMisplaced_;
    for (int size = 1; size <= MAX_SHIFT; ++size) {
        for (int shift : {size, -size}) {
            if (!suffixInPlace_.test(static_cast<std::size_t>(bit(shift)))) continue;
            const Pointer& pointer = pointers_[first];
            Misalignment found;
            found.fromBlock = pointer.block;
            found.shift = shift;
            found.record = pointer.record;
            found.field = pointer.field;
            const int64_t unshiftedEnd = first > 0 ? static_cast<int64_t>(endOrLast(pointers_[first - 1])) : 0;
            const int64_t lastMisplaced = lastMisplacedAt_[static_cast<std::size_t>(bit(shift))];
            int64_t low = lastMisplaced >= 0
                              ? static_cast<int64_t>(endOrLast(pointers_[static_cast<std::size_t>(lastMisplaced)]))
                              : 0;
            // Inserted blocks must go in before the block where the memo now
            // lies; deleted ones must be taken from before the pointer.
            const int64_t high = std::max<int64_t>(static_cast<int64_t>(pointer.block) - std::max(shift, 0) - 1, 0);
            low = std::min(low, high);
            found.inPlaceAtBoth = first - static_cast<std::size_t>(lastMisplaced + 1);
            int64_t after = unshiftedEnd;
            if (unshiftedEnd > high && found.inPlaceAtBoth == 0) {
                // The last unshifted memo reads on into the shifted blocks
                // (zero blocks inserted into it): the shift began inside it,
                // and its first block is the last one sure to be in place.
                found.withinMemo = true;
                after = std::min<int64_t>(pointers_[first - 1].block, high);
                low = std::min(low, after);
            }
            after = std::min(after, high);
            found.afterLow = static_cast<uint64_t>(low);
            found.afterHigh = static_cast<uint64_t>(high);
            found.after = static_cast<uint64_t>(std::max(after, low));
            result_.misalignment = found;

            Problem problem(Problem::Kind::Misalignment);
            problem.record = pointer.record;
            problem.field = pointer.field;
            problem.deleted = pointer.deleted != 0;
            problem.block = pointer.block;
            problem.extra = static_cast<int64_t>(pointer.block) - shift;
            result_.problems.push_back(problem);
            return;
        }
    }
}

CheckResult MemoAnalysis::finish() {
    sortPointers();
    if (!partial_.empty()) {
        processBlock(partial_);  // the short last block
        partial_.clear();
    }
    // Pointers to blocks that never came (the file is shorter) stay open.
    while (startCursor_ < pointers_.size() && pointers_[startCursor_].block < nextBlock_)
        ++startCursor_;
    while (placeCursor_ < pointers_.size())
        placePointer(placeCursor_++);
    if (range_) {
        result_.unreferenced.push_back(*range_);
        range_.reset();
    }
    if (result_.dbase4Block) return std::move(result_);
    findOverlaps();
    findMisalignment();
    std::stable_sort(result_.problems.begin(), result_.problems.end(), [](const Problem& a, const Problem& b) {
        if (a.record != b.record) return a.record < b.record;
        if (a.field != b.field) return a.field < b.field;
        return a.kind < b.kind;
    });
    return std::move(result_);
}

}  // namespace memokit::memocheck
