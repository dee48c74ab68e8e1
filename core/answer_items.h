// The item readers of an answer line: what askText, askNumber and askInteger
// take from the line the user typed.
//   askText    = parseTextItem(line)
//   askNumber  = storeSingle(parseNumberItem(line))
//   askInteger = roundToInteger(parseNumberItem(line))
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace memokit {

// The first text item. Leading blanks (space, tab, line feed) are skipped;
// a double quote starts an item that runs to the next quote or the line end,
// commas included; otherwise the item ends at the first comma. Trailing
// blanks stay: "  abc  " -> "abc  ".
std::string parseTextItem(std::string_view line);

// The first number of the line in extended precision, before any
// single-precision storing. Decimal form: [+|-]digits[.digits][E|D[+|-]digits];
// "&" with an optional radix letter (H, O, Q, B; none means octal) reads a
// 16-bit word as signed ("&HFFFF" -> -1). Reading stops at the first
// character that does not fit. An answer that is no number gives 0: no
// digit, more than 18 digits, an exponent letter without digits, an
// exponent above 324, a scale (exponent less the digits after the point)
// outside -306..306, an "&" form without digits or above 65535.
long double parseNumberItem(std::string_view line);

// The same number with where its text ends: `end` is the index in the line
// just behind it (its form read in full, also where the value is 0 for its
// size), 0 when the line does not begin, after blanks, with the form of a
// number ("", "x", ".", "5E", "&H"). A command line takes its argument when
// nothing but blanks follows.
struct NumberItem {
    long double value = 0;
    std::size_t end = 0;
};
NumberItem readNumberItem(std::string_view line);

// Rounds to the nearest single, half to even; too small a value becomes 0
// or a denormal. A value that rounds beyond the single range stops the
// program with FAIL_OVERFLOW.
float storeSingle(long double value);

// Rounds half to even, then a signed 16-bit value; a result outside
// -32768..32767 (so 32767.5 too) stops the program with FAIL_OVERFLOW.
std::int16_t roundToInteger(long double value);

}  // namespace memokit
