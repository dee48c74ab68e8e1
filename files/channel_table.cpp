#include "files/channel_table.h"

#include <new>

#include "core/failure.h"
#include "files/channel_name.h"

namespace memokit {

BinaryChannel* ChannelTable::find(int16_t number) const {
    if (number >= 0 && number < SMALL_NUMBERS) return small_[number].get();
    const auto found = others_.find(number);
    return found == others_.end() ? nullptr : found->second.get();
}

BinaryChannel& ChannelTable::channel(int16_t number) {
    BinaryChannel* found = find(number);
    if (found == nullptr) RunTimeFailure(FAIL_BAD_CHANNEL);
    return *found;
}

void ChannelTable::openChannel(int16_t number, std::string_view name) {
    if (name.empty()) RunTimeFailure(FAIL_BAD_FILE_NAME);
    try {
        const ChannelName parsed = parseChannelName(name);
        if (isOpen(number)) RunTimeFailure(FAIL_CHANNEL_OPEN);
        auto opened = std::make_unique<BinaryChannel>(BinaryChannel::open(parsed));
        // Two channels on one file read through one window, so that a write
        // through either is seen by both.
        for (const auto& other : small_) {
            if (other) opened->shareReadWindowWith(*other);
        }
        for (const auto& [otherNumber, other] : others_) {
            if (other) opened->shareReadWindowWith(*other);
        }
        if (number >= 0 && number < SMALL_NUMBERS) {
            small_[number] = std::move(opened);
        } else {
            others_[number] = std::move(opened);
        }
    } catch (const std::bad_alloc&) {
        RunTimeFailure(FAIL_NO_STRING_SPACE);
    }
}

void ChannelTable::closeAll() noexcept {
    for (auto& slot : small_) {
        if (slot) slot->close();
        slot.reset();
    }
    for (auto& [number, channel] : others_) {
        if (channel) channel->close();
    }
    others_.clear();
}

}  // namespace memokit
