// A number given on the command line, read with the dialogue's number rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "program/command_options.h"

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
// (readNumberItem: the dialogue's parser, which also tells where the number
// ends). Throws UsageError, naming `option`, when the text is not a number
// or is beyond the number rule.
long double numberArgument(std::string_view option, std::string_view text);

// The option's number stored as the dialogue stores an answer: as a single
// (askNumber), or rounded half to even into 16 bits (askInteger). Beyond
// the range the conversion's failure stop (code 6), naming the option and
// its value as typed ("--to 1E40"); not a number: UsageError.
float singleArgument(const GivenOption& given);
std::int16_t integerArgument(const GivenOption& given);

}  // namespace memokit
