// What the insert/delete dialogue hands to the block copy.
#pragma once

#include <cstdint>
#include <string>

namespace memokit::memoshift {

struct ShiftRequest {
    std::string fileName;
    double blockCount = 0;  // whole blocks of the source, exact for any length
    std::string mode;       // "I" or "D"
    float afterBlock = 0;   // as typed: fractions and sign kept
    std::int16_t quantity = 0;
};

inline constexpr const char* OUTPUT_NAME = "NEWMEMO.DBT";
inline constexpr int SOURCE_CHANNEL = 1;
inline constexpr int OUTPUT_CHANNEL = 2;

}  // namespace memokit::memoshift
