// A typed channel name as openChannel sees it: cut to 255 bytes, its letters
// a to z upper-cased, and whether it names one of the built-in devices.
#pragma once

#include <string>
#include <string_view>

#include "core/numeric.h"

namespace memokit {

inline constexpr std::size_t MAX_NAME_LENGTH = 255;

struct ChannelName {
    std::string typed;   // the name cut to MAX_NAME_LENGTH bytes, letters as typed
    std::string upper;   // the same with a to z upper-cased, no other byte changed
    std::string device;  // "KYBD:" ... "COM2:" when the name starts with one, else empty

    bool isBuiltInDevice() const { return !device.empty(); }
};

// Only a to z change; bytes above 127 and every other byte stay.
std::string upperCaseName(std::string_view name);

ChannelName parseChannelName(std::string_view name);

}  // namespace memokit
