// The open channels, at most one for each 16-bit channel number, reached by
// number.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "files/binary_channel.h"

namespace memokit {

class ChannelTable {
public:
    ChannelTable() = default;
    ChannelTable(const ChannelTable&) = delete;
    ChannelTable& operator=(const ChannelTable&) = delete;

    // Code 64 for an empty name, 55 for a number already open, then the
    // codes of opening or creating the file. A file that may only be read is
    // opened for reading unless `access` asks for writing at once.
    void openChannel(int16_t number, std::string_view name, ChannelAccess access = ChannelAccess::ReadWriteOrReadOnly);
    // Channel `number` on a file already open for reading and writing,
    // `path` naming it in failures. Code 55 for a number already open.
    void adoptChannel(int16_t number, FileDescriptor fd, std::string path);
    // Code 54 when the number is not open.
    BinaryChannel& channel(int16_t number);
    // The channel's file, for requests at offsets of the caller's own; code
    // 54 when the number is not open.
    OpenFile& file(int16_t number) { return channel(number).file(); }
    bool isOpen(int16_t number) const { return channels_.contains(number); }
    // Closes every channel, ignoring close failures; the table is then empty.
    void clear() noexcept { channels_.clear(); }

private:
    void add(int16_t number, BinaryChannel channel);

    std::map<int16_t, std::unique_ptr<BinaryChannel>> channels_;
};

}  // namespace memokit
