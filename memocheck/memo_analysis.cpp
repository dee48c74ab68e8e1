#include "memocheck/memo_analysis.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "files/memo_file.h"
#include "memocheck/table_header.h"

namespace memokit::memocheck {

namespace {

// Printable bytes other than spaces (33 to 126); written so that the
// compiler vectorises it: counted in 16 bits per piece, which needs no
// widening to 64 bits per byte.
uint64_t countTextBytes(std::string_view bytes) {
    constexpr std::size_t PIECE = 1 << 15;
    uint64_t count = 0;
    for (std::size_t from = 0; from < bytes.size(); from += PIECE) {
        const std::string_view piece = bytes.substr(from, PIECE);
        uint16_t inPiece = 0;
        for (char c : piece)
            inPiece = static_cast<uint16_t>(inPiece + (static_cast<unsigned char>(static_cast<unsigned char>(c) - 33) < 94));
        count += inPiece;
    }
    return count;
}

// A byte from a block's first 8 bytes (zeros behind a short one's end):
// blocks with other tags are not the same.
uint64_t tagOf(std::string_view block) {
    uint64_t first = 0;
    std::memcpy(&first, block.data(), std::min(block.size(), sizeof first));
    return (first * 0x9E3779B97F4A7C15) >> 56;
}

// Of the lowest 7 bytes of `tags`, those equal to `tag`: their top bits.
static_assert(MAX_DOUBLE == 7);
uint64_t sameTags(uint64_t tags, uint64_t tag) {
    constexpr uint64_t LOW = 0x7F7F7F7F7F7F7F7F;
    const uint64_t differ = tags ^ (tag * 0x0101010101010101);
    return ~(((differ & LOW) + LOW) | differ | LOW) & 0x0080808080808080;
}

uint32_t little32(std::string_view bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

// The first blocks whose first four bytes are kept, to tell the header.
constexpr std::size_t FIRST_WORDS = 2 * MAX_SHIFT + 2;

}  // namespace

uint64_t MemoAnalysis::blocksOf(int64_t memoLength) {
    // A short last block counts, as readers read it; but a file shorter than
    // the header block has no block at all.
    return memoLength < BLOCK_SIZE ? 0 : static_cast<uint64_t>((memoLength + BLOCK_SIZE - 1) / BLOCK_SIZE);
}

MemoAnalysis::MemoAnalysis(int64_t memoLength, uint64_t recordsInHeader, uint64_t recordsHeld) {
    result_.memoLength = memoLength;
    result_.memoBlocks = blocksOf(memoLength);
    map_.reserve(static_cast<int64_t>(result_.memoBlocks));
    result_.recordsInHeader = recordsInHeader;
    if (recordsHeld < recordsInHeader) {
        Problem problem(Problem::Kind::ShortRecordCount);
        problem.extra = static_cast<int64_t>(recordsHeld);
        result_.problems.push_back(problem);
    }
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
    if (pointer.kind == MemoPointer::Kind::Blank) {
        ++result_.emptyFields;
        return;
    }
    const auto problem = [&](Problem::Kind kind) {
        Problem problem(kind);
        problem.record = record;
        problem.field = field;
        problem.deleted = deleted;
        return problem;
    };
    if (pointer.kind == MemoPointer::Kind::NotANumber) {
        Problem notANumber = problem(Problem::Kind::NotABlockNumber);
        notANumber.text.assign(bytes);
        result_.problems.push_back(std::move(notANumber));
        return;
    }
    // A field that reads 0 is no memo, as dBase and the readers take it.
    if (pointer.block == 0) {
        ++result_.emptyFields;
        return;
    }
    ++result_.memos;
    if (pointer.block >= result_.memoBlocks) {
        Problem beyond = problem(Problem::Kind::BeyondFile);
        beyond.block = pointer.block;
        beyond.extra = static_cast<int64_t>(result_.memoBlocks) - 1;
        result_.problems.push_back(std::move(beyond));
    }
    const uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(pointer.block, UINT32_MAX));
    pointers_.push_back({record, block, NO_END, field, static_cast<uint8_t>(deleted), 0});
}

void MemoAnalysis::sortPointers() {
    if (sorted_) return;
    sorted_ = true;
    // In place (a stable sort would take a second copy): equal blocks in
    // record and field order. A table whose memos were written in record
    // order holds its pointers in that order already: one pass tells.
    const auto before = [](const Pointer& a, const Pointer& b) {
        if (a.block != b.block) return a.block < b.block;
        if (a.record != b.record) return a.record < b.record;
        return a.field < b.field;
    };
    if (!std::is_sorted(pointers_.begin(), pointers_.end(), before))
        std::sort(pointers_.begin(), pointers_.end(), before);
}

ScannedBlock BlockScanner::scan(std::string_view block, uint64_t number, std::size_t blocksBefore, bool keep) {
    ScannedBlock scanned{blockFlags(block), 0};
    // A doubled run: the same bytes as one of the blocks just before
    // (whose tags tell most of them apart).
    const uint64_t tag = tagOf(block);
    scanned.tag = static_cast<uint8_t>(tag);
    uint64_t same = sameTags(tags_, tag);
    if (same != 0 && !(scanned.flags & ZERO) && block.size() == static_cast<std::size_t>(BLOCK_SIZE)) {
        for (; same != 0; same &= same - 1) {
            const int distance = std::countr_zero(same) / 8 + 1;
            if (static_cast<uint64_t>(distance) > number) break;
            const char* earlier = static_cast<std::size_t>(distance) <= blocksBefore
                                      ? block.data() - distance * BLOCK_SIZE
                                      : recent_[(number - static_cast<uint64_t>(distance)) % MAX_DOUBLE].data();
            if (std::memcmp(earlier, block.data(), block.size()) == 0) {
                scanned.flags = static_cast<uint8_t>(scanned.flags | distance << DOUBLE_SHIFT);
                break;
            }
        }
    }
    // What the writer's buffer left behind a memo's end, against the block
    // just before (the header and a doubled block tell nothing).
    if ((scanned.flags & (HAS_END | DIRTY)) == HAS_END && doubledDistance(scanned.flags) == 0 && number >= 2 &&
        block.size() == static_cast<std::size_t>(BLOCK_SIZE)) {
        const char* before = blocksBefore >= 1 ? block.data() - BLOCK_SIZE : recent_[(number - 1) % MAX_DOUBLE].data();
        scanned.written = static_cast<uint8_t>(writtenAfter(block, std::string_view(before, BLOCK_SIZE)));
    }
    tags_ = tags_ << 8 | tag;
    if (keep) keepBlock(block, number);
    return scanned;
}

void BlockScanner::took(ScannedBlock scanned, std::string_view block, uint64_t number, bool keep) {
    tags_ = tags_ << 8 | scanned.tag;
    if (keep) keepBlock(block, number);
}

void BlockScanner::tookZeroBlocks(uint64_t number, uint64_t count) {
    static const uint64_t ZERO_TAG = tagOf(std::string(BLOCK_SIZE, '\0'));
    for (uint64_t i = 0; i < count && i < MAX_DOUBLE; ++i) {
        recent_[(number + count - 1 - i) % MAX_DOUBLE].fill(0);
        tags_ = tags_ << 8 | ZERO_TAG;
    }
}

void BlockScanner::keepBlock(std::string_view block, uint64_t number) {
    auto& slot = recent_[number % MAX_DOUBLE];
    std::memcpy(slot.data(), block.data(), block.size());
    if (block.size() < slot.size()) std::memset(slot.data() + block.size(), 0, slot.size() - block.size());
}

void MemoAnalysis::addMemoBytes(std::string_view bytes, const ScannedBlock* scanned) {
    if (!partial_.empty()) {
        addMemoBytes(bytes);
        return;
    }
    sortPointers();
    const std::size_t whole = bytes.size() / BLOCK_SIZE;
    for (std::size_t i = 0; i < whole; ++i)
        processBlock(bytes.substr(i * BLOCK_SIZE, BLOCK_SIZE), i, i + MAX_DOUBLE >= whole, scanned + i);
    bytes.remove_prefix(whole * BLOCK_SIZE);
    partial_.assign(bytes);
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
    // The blocks before one in the same piece are compared where they lie;
    // only the last ones of the piece, which the next piece's blocks look
    // back at, are kept.
    const std::size_t whole = bytes.size() / BLOCK_SIZE;
    for (std::size_t i = 0; i < whole; ++i)
        processBlock(bytes.substr(i * BLOCK_SIZE, BLOCK_SIZE), i, i + MAX_DOUBLE >= whole);
    bytes.remove_prefix(whole * BLOCK_SIZE);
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
        // A zero block where something happens (the header, the first
        // blocks whose words are kept, a pointer that starts there) goes the
        // usual way.
        uint64_t quiet = blocks;
        if (startCursor_ < pointers_.size())
            quiet = std::min<uint64_t>(
                quiet, pointers_[startCursor_].block - std::min<uint64_t>(number, pointers_[startCursor_].block));
        if (number < FIRST_WORDS || quiet == 0) {
            processBlock(ZERO_BLOCK);
            --blocks;
            continue;
        }
        // Blocks with nothing in them and nothing pointing at them: what
        // processBlock would record for each, at once.
        map_.addZeroBlocks(static_cast<int64_t>(quiet));
        scanner_.tookZeroBlocks(number, quiet);
        brokenTo_ = startCursor_;  // zero blocks inside the memos still open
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

// Inline in the loops over the blocks: a call per block costs more than its work.
[[gnu::always_inline]] inline void MemoAnalysis::processBlock(std::string_view block, std::size_t blocksBefore, bool keep,
                                                              const ScannedBlock* known) {
    const uint64_t number = nextBlock_++;
    ScannedBlock scanned;
    if (known != nullptr) {
        scanned = *known;
        scanner_.took(scanned, block, number, keep);
    } else {
        scanned = scanner_.scan(block, number, blocksBefore, keep);
    }
    const uint8_t flags = scanned.flags;
    const bool hasEnd = (flags & HAS_END) != 0;
    map_.add(flags);
    map_.addWrittenAfter(static_cast<int64_t>(number), static_cast<WrittenAfter>(scanned.written));
    if (number < FIRST_WORDS) firstWords_.push_back(block.size() >= 4 ? little32(block) : 0);

    if (number == 0) {
        if (block.size() >= 4) result_.nextFree = little32(block);
        startCursor_ = 0;
        openFrom_ = startCursor_;
        return;
    }
    // As MapView::startsMemo reads the map: a block that holds something,
    // after the header, a 26, or more zero blocks than are looked back through.
    const bool starts = !(flags & (ZERO | NO_START | DIRTY)) &&
                        (lastHolding_ == 0 || lastHoldingEnds_ ||
                         number - 1 - lastHolding_ >= static_cast<uint64_t>(ZERO_RUN_LOOKED_AT));
    if (!(flags & ZERO)) {
        lastHolding_ = number;
        lastHoldingEnds_ = hasEnd;
    }
    // A doubled block with text before its end: empty memos (an end at the
    // block's first byte) are alike everywhere and tell nothing.
    const bool copied = doubledDistance(flags) != 0 && countTextBytes(block.substr(0, block.find('\x1a'))) > 0;
    while (startCursor_ < pointers_.size() && pointers_[startCursor_].block == number) {
        if ((flags & DBASE4) && !result_.dbase4Block) result_.dbase4Block = number;
        pointers_[startCursor_].read = static_cast<uint8_t>((starts ? STARTS : 0) | (copied ? COPIED : 0));
        ++startCursor_;
    }
    if (flags & DIRTY) brokenTo_ = startCursor_;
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
        // The memos that end here: whole if they are one memo (no other
        // pointer's block before this end), a start, not broken, and no
        // longer than the longest memo read.
        if (openFrom_ < startCursor_) {
            const Pointer& first = pointers_[openFrom_];
            wholeSoFar_ = wholeSoFar_ && first.block == pointers_[startCursor_ - 1].block && (first.read & STARTS) &&
                          openFrom_ >= brokenTo_ && number - first.block < static_cast<uint64_t>(MAX_MEMO_BLOCKS);
            shared_ = shared_ || startCursor_ - openFrom_ > 1;
        }
        for (std::size_t i = openFrom_; i < startCursor_; ++i) {
            pointers_[i].end = static_cast<uint32_t>(number);
            if (i < brokenTo_) pointers_[i].read |= BROKEN;
        }
        openFrom_ = startCursor_;
    }
}

uint64_t MemoAnalysis::endOrLast(const Pointer& pointer) const {
    // A memo without an end runs to the file's last block.
    return pointer.end == NO_END ? result_.memoBlocks - 1 : pointer.end;
}

void MemoAnalysis::findOverlaps(std::vector<uint8_t>& covered) {
    std::optional<std::size_t> head;
    std::optional<std::size_t> highest;
    // Every memo whole, each at a block of its own: none shares, overlaps,
    // lies in a zero block or has no end; only the highest one is looked at.
    const bool plain = allWhole() && !shared_;
    if (plain && !pointers_.empty()) highest = pointers_.size() - 1;
    for (std::size_t i = 0; i < pointers_.size() && !plain; ++i) {
        const Pointer& pointer = pointers_[i];
        if (pointer.block >= result_.memoBlocks) continue;
        highest = i;
        // Memos with the same end form a group: the first one's span holds
        // the starts of all the others.
        if (!head || pointers_[*head].end != pointer.end) head = i;
        if (*head == i && pointer.end != NO_END && !(map_.at(pointer.block) & ZERO)) continue;
        Problem problem(Problem::Kind::Shared);
        problem.record = pointer.record;
        problem.field = pointer.field;
        problem.deleted = pointer.deleted != 0;
        problem.block = pointer.block;
        if (map_.at(pointer.block) & ZERO) {
            problem.kind = Problem::Kind::ZeroBlock;
            result_.problems.push_back(problem);
            covered[i] = 1;
        } else if (pointer.end == NO_END) {
            problem.kind = Problem::Kind::NoEnd;
            result_.problems.push_back(problem);
            covered[i] = 1;
        }
        if (*head != i) {
            const Pointer& other = pointers_[*head];
            problem.kind = other.block == pointer.block ? Problem::Kind::Shared : Problem::Kind::Overlap;
            problem.otherRecord = other.record;
            problem.otherField = other.field;
            problem.extra = static_cast<int64_t>(endOrLast(other));
            result_.problems.push_back(problem);
            covered[i] = 1;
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
    if (result_.nextFree && *result_.nextFree > result_.memoBlocks) {
        Problem problem(Problem::Kind::NextFreeBeyondFile);
        problem.block = *result_.nextFree;
        problem.extra = static_cast<int64_t>(result_.memoBlocks);
        result_.problems.push_back(problem);
    }
}

void MemoAnalysis::findMisplaced(const std::vector<uint8_t>& covered) {
    // A pointer into the file where no memo can start (not after the header
    // or an end byte, or a block no memo opens with), or to a memo broken by
    // zero or garbage blocks: none when every memo is whole.
    if (allWhole()) return;
    for (std::size_t i = 0; i < pointers_.size(); ++i) {
        const Pointer& pointer = pointers_[i];
        if (covered[i] || pointer.block >= result_.memoBlocks) continue;
        if ((pointer.read & (STARTS | BROKEN)) == STARTS) continue;  // a memo start, whole or cut at the file's end
        Problem problem(Problem::Kind::NotAMemoStart);
        problem.record = pointer.record;
        problem.field = pointer.field;
        problem.deleted = pointer.deleted != 0;
        problem.block = pointer.block;
        if (pointer.read & STARTS) {
            // Before its end the memo runs into a zero block or garbage,
            // which no writer puts inside a memo.
            auto at = static_cast<int64_t>(pointer.block);
            while (at < map_.size() && !(map_.at(at) & (DIRTY | HAS_END)))
                ++at;
            if (at == map_.size() || !(map_.at(at) & DIRTY)) continue;
            problem.kind = Problem::Kind::BrokenMemo;
            problem.extra = at;
        }
        result_.problems.push_back(problem);
    }
}

void MemoAnalysis::findShifts(const std::function<void()>& boundary) {
    // Every memo whole where its pointer says, up to the next pointer's
    // block: nothing to model (the common case, at no cost in memory).
    const bool allWhole = this->allWhole();
    // A file longer than its header tells is modelled too: blocks may
    // have come in among the last memos without moving a pointer off one.
    // (Only by as many as a shift can be: a file far longer, as a sparse
    // one, is not a few blocks that came in.)
    const bool longer = result_.nextFree && *result_.nextFree > 0 && *result_.nextFree < map_.size() &&
                        map_.size() - *result_.nextFree <= MAX_SHIFT;
    // And one shorter, when no pointer lies beyond its end: blocks may have
    // been lost among the last memos, which then read a neighbour's.
    const bool shorter = result_.nextFree && static_cast<int64_t>(*result_.nextFree) > map_.size() &&
                         static_cast<int64_t>(*result_.nextFree) - map_.size() <= MAX_SHIFT;
    if (allWhole && !longer && !shorter) return;

    std::vector<PointerRef> refs;
    refs.reserve(pointers_.size());
    for (const Pointer& pointer : pointers_)
        refs.push_back({pointer.block, pointer.record, pointer.field, pointer.deleted != 0});
    // Nothing needs the pointers any more: their room goes to the model.
    std::vector<Pointer>().swap(pointers_);
    ShiftPlan plan = planShifts(map_, refs, result_.nextFree, firstWords_, boundary);
    for (const Shift& shift : plan.shifts) {
        Problem problem(Problem::Kind::Misalignment);
        problem.record = shift.record;
        problem.field = shift.field;
        problem.block = shift.fromBlock;
        problem.extra = static_cast<int64_t>(shift.fromBlock) - shift.stretchShift;
        const auto first = std::lower_bound(refs.begin(), refs.end(), shift.fromBlock,
                                            [](const PointerRef& ref, uint64_t block) { return ref.block < block; });
        problem.deleted = first != refs.end() && first->deleted;
        result_.problems.push_back(problem);
    }
    if (plan.lostTail) {
        Problem problem(Problem::Kind::LostTail);
        problem.block = plan.lostTail->fromBlock;
        problem.extra = static_cast<int64_t>(plan.lostTail->memos);
        result_.problems.push_back(problem);
    }
    result_.shifts = std::move(plan.shifts);
    result_.repairs = std::move(plan.repairs);
    result_.lostTail = std::move(plan.lostTail);
    result_.extraBlocks = std::move(plan.extraBlocks);
    result_.missingBlocks = std::move(plan.missingBlocks);
    result_.misfitsInDoubt = std::move(plan.misfitsInDoubt);
}

void MemoAnalysis::findCopies() {
    const auto byBlock = [](const Pointer& pointer, uint64_t block) { return pointer.block < block; };
    for (const Pointer& pointer : pointers_) {
        if (pointer.block >= static_cast<uint64_t>(map_.size())) break;
        if (!(pointer.read & COPIED)) continue;
        const int distance = doubledDistance(map_.at(pointer.block));
        if (pointer.block <= static_cast<uint64_t>(distance)) continue;
        const uint64_t original = pointer.block - static_cast<uint64_t>(distance);
        const auto other = std::lower_bound(pointers_.begin(), pointers_.end(), original, byBlock);
        if (other == pointers_.end() || other->block != original) continue;
        MemoInDoubt copy;
        copy.record = pointer.record;
        copy.field = pointer.field;
        copy.deleted = pointer.deleted != 0;
        copy.block = pointer.block;
        copy.otherRecord = other->record;
        copy.otherField = other->field;
        copy.otherBlock = original;
        result_.copiedMemos.push_back(copy);
    }
}

void MemoAnalysis::findBrokenMemoRests() {
    const auto byBlock = [](const Pointer& pointer, uint64_t block) { return pointer.block < block; };
    for (const Problem& problem : result_.problems) {
        if (problem.kind != Problem::Kind::BrokenMemo) continue;
        int64_t rest = problem.extra;
        while (rest < map_.size() && (map_.at(rest) & DIRTY))
            ++rest;
        if (rest >= map_.size()) continue;
        const auto behind = std::lower_bound(pointers_.begin(), pointers_.end(), static_cast<uint64_t>(rest), byBlock);
        for (auto pointer = behind; pointer != pointers_.end() && pointer->block == static_cast<uint64_t>(rest);
             ++pointer) {
            if (!(pointer->read & STARTS)) continue;
            MemoInDoubt named;
            named.record = pointer->record;
            named.field = pointer->field;
            named.deleted = pointer->deleted != 0;
            named.block = pointer->block;
            named.otherRecord = problem.record;
            named.otherField = problem.field;
            named.otherBlock = static_cast<uint64_t>(problem.extra);
            result_.brokenMemoRests.push_back(named);
        }
    }
    std::sort(result_.brokenMemoRests.begin(), result_.brokenMemoRests.end(),
              [](const MemoInDoubt& a, const MemoInDoubt& b) { return a.block < b.block; });
}

CheckResult MemoAnalysis::finish(const std::function<void()>& boundary) {
    sortPointers();
    // Fewer bytes came than the file's length (it was cut while it was
    // read): the rest reads as zeros, so that every block the pointers
    // are held against is in the map.
    const uint64_t came = nextBlock_ * BLOCK_SIZE + partial_.size();
    if (came < static_cast<uint64_t>(result_.memoLength)) addZeroBytes(static_cast<uint64_t>(result_.memoLength) - came);
    if (!partial_.empty()) {
        // A writer of whole blocks (one whose buffer shows behind memos'
        // ends) never leaves a short one; others end the file right after
        // the end bytes of the memo in its last block.
        const std::size_t end = partial_.find("\x1a\x1a");
        if (partial_.back() != static_cast<char>(END_OF_MEMO) || map_.writtenThroughABuffer())
            map_.markEndCut();
        else if (end != std::string::npos && end + 2 == partial_.size())
            map_.markEndWritten();
        processBlock(partial_);  // the short last block
        partial_.clear();
    }
    // Memos without an end that met a zero or garbage block.
    for (std::size_t i = openFrom_; i < brokenTo_; ++i)
        pointers_[i].read |= BROKEN;
    // Pointers to blocks that never came (the file is shorter) stay open.
    while (startCursor_ < pointers_.size() && pointers_[startCursor_].block < nextBlock_)
        ++startCursor_;
    if (range_) {
        result_.unreferenced.push_back(*range_);
        range_.reset();
    }
    if (result_.dbase4Block) return std::move(result_);
    {
        std::vector<uint8_t> covered(pointers_.size(), 0);
        findOverlaps(covered);
        findMisplaced(covered);
    }
    findCopies();
    findBrokenMemoRests();
    findShifts(boundary);
    std::stable_sort(result_.problems.begin(), result_.problems.end(), [](const Problem& a, const Problem& b) {
        if (a.record != b.record) return a.record < b.record;
        if (a.field != b.field) return a.field < b.field;
        return a.kind < b.kind;
    });
    return std::move(result_);
}

}  // namespace memokit::memocheck
