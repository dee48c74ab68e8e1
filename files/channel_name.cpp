/*
 * Cuts a typed name to the length limit, upper-cases it and looks for a built-in device at its
 * start.
 */
#include "files/channel_name.h"

#include <array>

namespace memokit {

namespace {

constexpr std::array<std::string_view, 8> DEVICE_NAMES = {
    "KYBD:", "SCRN:", "NULL:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:"};

}  // namespace

std::string upperCaseName(std::string_view name) {
    std::string result(name);
    for (char& c : result)
        c = upperCaseLetter(c);
    return result;
}

ChannelName parseChannelName(std::string_view name) {
    ChannelName result;
    result.typed = std::string(name.substr(0, MAX_NAME_LENGTH));
    result.upper = upperCaseName(result.typed);
    // Only the first five bytes count: "com1:x" gives "COM1:" and is that device, while "com1" is
    // too short to match.
    const std::string_view head = std::string_view(result.upper).substr(0, 5);
    for (std::string_view device : DEVICE_NAMES) {
        if (head == device) result.device = std::string(device);
    }
    return result;
}

}  // namespace memokit
