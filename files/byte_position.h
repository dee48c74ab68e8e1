// A byte position from a number of the programs' arithmetic (512 x a block
// number that may carry a fraction): the nearest whole byte, halves to the
// even one, within the signed 32-bit range of a file position.
#pragma once

#include <cstdint>

namespace memokit {

// The rounded position; false outside the signed 32-bit range (NaN
// included).
bool roundToPosition(double position, int64_t& rounded);

// A position for a request at an explicit offset: false outside the signed
// 32-bit range or below 0, and then positionFailureCode tells which (6
// overflow, or 51 for a place before the file's start, refused as a seek).
bool roundToOffset(double position, int64_t& rounded);
int positionFailureCode(double position);

}  // namespace memokit
