// The PC palette numbers its colours blue = 1, green = 2, red = 4; ANSI's
// order is red = 1, green = 2, blue = 4. Swapping bits 0 and 2 turns either
// number into the other.
#pragma once

namespace memokit {

constexpr int swapColourOrder(int colour) { return (colour & 0b1010) | ((colour & 1) << 2) | ((colour >> 2) & 1); }

}  // namespace memokit
