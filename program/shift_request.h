// What the insert/delete dialogue hands to the block copy.
#pragma once

#include <cstdint>
#include <string>

namespace memokit::memoshift {

enum class ShiftMode { Insert, Delete };

struct ShiftRequest {
    std::string fileName;
    double blockCount = 0;  // whole blocks of the source, exact for any length
    ShiftMode mode = ShiftMode::Insert;
    float afterBlock = 0;  // as typed: fractions and sign kept
    std::int16_t quantity = 0;
};

}  // namespace memokit::memoshift
