#include "memocheck/block_map.h"

#include <algorithm>
#include <cstring>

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
// Zero blocks passed over when looking back for the end before a block.
constexpr int64_t ZERO_RUN_LOOKED_AT = 4096;

}  // namespace

uint8_t blockFlags(std::string_view block) {
    unsigned char any = 0;
    for (char c : block)
        any |= static_cast<unsigned char>(c);
    if (any == 0) return ZERO | DIRTY;
    uint8_t flags = 0;
    const int end = findEndOfMemo(block);
    if (end >= 0) flags |= HAS_END;
    if (block[0] == static_cast<char>(END_OF_MEMO) && (block.size() < 2 || block[1] != static_cast<char>(END_OF_MEMO)))
        flags |= NO_START;
    if (block.substr(0, DBASE4_HEADER.size()) == DBASE4_HEADER) flags |= DBASE4;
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
    const auto length = static_cast<int>(text.size());
    if (nul > 0 || odd >= DIRTY_BYTES || odd * 32 > length || (high >= 8 && high * 8 > length) ||
        (length >= 8 && high * 4 > length))
        flags |= DIRTY;
    return flags;
}

void BlockMap::markDoubled(int64_t block, int distance) {
    uint8_t& flags = flags_[static_cast<std::size_t>(block)];
    flags = static_cast<uint8_t>((flags & ((1 << DOUBLE_SHIFT) - 1)) | distance << DOUBLE_SHIFT);
}

void MapView::apply(const Edit& edit) {
    edits_.push_back(edit);
    if (edit.insert) {
        size_ += edit.count;
    } else {
        size_ -= std::clamp<int64_t>(size_ - (edit.after + 1), 0, edit.count);
    }
}

uint8_t MapView::at(int64_t block) const {
    for (auto edit = edits_.rbegin(); edit != edits_.rend(); ++edit) {
        if (block <= edit->after) continue;
        if (edit->insert) {
            if (block <= edit->after + edit->count) return ZERO | DIRTY;
            block -= edit->count;
        } else {
            block += edit->count;
        }
    }
    return block >= 0 && block < map_->size() ? map_->at(block) : ZERO | DIRTY;
}

int64_t MapView::source(int64_t block) const {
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
