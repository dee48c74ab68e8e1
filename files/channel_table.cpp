/*
 * Maps numbers to channels held on the heap, so a reference handed out stays good while others are
 * opened, until the table is cleared. Both ways of opening refuse a number in use, then meet in
 * one step that joins the new channel to an open one's window.
 */
#include "files/channel_table.h"


#include "core/failure.h"
#include "files/channel_name.h"

namespace memokit {

BinaryChannel& ChannelTable::channel(int16_t number) {
    const auto found = channels_.find(number);
    if (found == channels_.end()) runTimeFailure(FAIL_BAD_CHANNEL);
    return *found->second;
}

void ChannelTable::openChannel(int16_t number, std::string_view name, ChannelAccess access) {
    if (name.empty()) runTimeFailure(FAIL_BAD_FILE_NAME);
    const ChannelName parsed = parseChannelName(name);
    if (isOpen(number)) runTimeFailure(FAIL_CHANNEL_OPEN);
    add(number, BinaryChannel::open(parsed, access));
}

void ChannelTable::adoptChannel(int16_t number, FileDescriptor fd, std::string path) {
    if (isOpen(number)) runTimeFailure(FAIL_CHANNEL_OPEN);
    add(number, BinaryChannel::adopt(std::move(fd), std::move(path)));
}

void ChannelTable::add(int16_t number, BinaryChannel channel) {
    auto opened = std::make_unique<BinaryChannel>(std::move(channel));
    // Two channels on one file read through one window, so that a write
    // through either is seen by both.
    for (const auto& [otherNumber, other] : channels_)
        opened->shareReadWindowWith(*other);
    // An emplace on a number in use would drop the new channel silently, hence the isOpen check in
    // both callers.
    channels_.emplace(number, std::move(opened));
}

}  // namespace memokit
