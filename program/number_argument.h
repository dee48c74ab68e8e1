// A number given on the command line, read with the dialogue's number rules.
#pragma once

#include <string_view>

namespace memokit {

// Whether the text is wholly one number in the answer syntax, blanks around
// it allowed: [+|-]digits[.digits][E|D[+|-]digits], or "&" with an optional
// radix letter (H, O, Q, B) and digits of that radix. The dialogue would
// read "12abc" as 12; a command line that says so is refused instead.
bool isNumberArgument(std::string_view text);

// A number in that syntax that the dialogue's rule reads as 0 though it is
// not: more than 18 digits, a power of ten outside -306 to 306, an "&" form
// above FFFF. The dialogue keeps its rule; a command line must not take
// such a value for block 0.
bool isBeyondNumberRule(std::string_view text);

// The value the dialogue takes from the same answer, in extended precision
// (parseNumberItem). Throws UsageError, naming `option`, when the text is
// not a number or is beyond the number rule.
long double numberArgument(std::string_view option, std::string_view text);

}  // namespace memokit
