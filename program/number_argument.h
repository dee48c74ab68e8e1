// A number given on the command line, read with the dialogue's number rules.
#pragma once

#include <string_view>

namespace memokit {

// Whether the text is wholly one number in the answer syntax, blanks around
// it allowed: [+|-]digits[.digits][E|D[+|-]digits], or "&" with an optional
// radix letter (H, O, Q, B) and digits of that radix. The dialogue would
// read "12abc" as 12; a command line that says so is refused instead.
bool isNumberArgument(std::string_view text);

// The value the dialogue takes from the same answer, in extended precision
// (readNumberItem: the dialogue's parser, which also tells where the number
// ends). Throws UsageError, naming `option`, when the text is not a number.
long double numberArgument(std::string_view option, std::string_view text);

}  // namespace memokit
