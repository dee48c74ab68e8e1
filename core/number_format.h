// The console number format: how the screen, the printer and the failure
// report show a single-precision value.
#pragma once

#include <string>

namespace memokit {

// A sign place (blank or "-"), the digits, one trailing blank.
// Whole numbers below 2^52 are shown in full; any other value with 16
// significant digits of its stored binary value, in exponent form when its
// first digit lies above 10^15 or below 10^-1:
//   5 -> " 5 ", -0.25 -> "-.25 ", 0.1f -> " .1000000014901161 ",
//   0.01f -> " 9.999999776482582E-003 ". Zero, -0 and denormals -> " 0 ".
std::string formatNumber(float value);

// The same without the sign place's and the trailing blank, for a message:
// 5 -> "5", -0.25 -> "-.25".
std::string formatNumberTrimmed(float value);

}  // namespace memokit
