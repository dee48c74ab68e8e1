// The open channels, at most one for each 16-bit channel number, reached by
// number. Numbers 0 to 15 (the programs use 1 and 2) sit in a small array,
// so their lookup costs an index; every other number is in a map.
#pragma once

#include <array>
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
    ~ChannelTable() { closeAll(); }

    // Code 64 for an empty name, 55 for a number already open, then the
    // codes of opening or creating the file.
    void openChannel(int16_t number, std::string_view name);
    std::string readBytes(int16_t number, int count) { return channel(number).readBytes(count); }
    void writeBytes(int16_t number, std::string_view bytes) { channel(number).writeBytes(bytes); }
    void setPosition(int16_t number, double position) { channel(number).setPosition(position); }
    int64_t getPosition(int16_t number) { return channel(number).getPosition(); }
    int64_t getLength(int16_t number) { return channel(number).getLength(); }
    // Closes every channel, ignoring close failures; the table is then empty.
    void closeAll() noexcept;

    // Code 54 when the number is not open.
    BinaryChannel& channel(int16_t number);
    bool isOpen(int16_t number) const { return find(number) != nullptr; }

private:
    static constexpr int SMALL_NUMBERS = 16;

    BinaryChannel* find(int16_t number) const;

    std::array<std::unique_ptr<BinaryChannel>, SMALL_NUMBERS> small_;
    std::map<int16_t, std::unique_ptr<BinaryChannel>> others_;
};

}  // namespace memokit
