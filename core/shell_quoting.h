// Names and other outside text in messages, headers and printed commands,
// quoted the way coreutils quotes file names: a word that the shell would
// read as itself stays bare; anything else goes in single quotes, with the
// control bytes, the bytes that are no UTF-8 and the C1 controls as
// $'\ooo' escapes (\a \b \t \n \v \f \r by name). The result can be pasted
// into a shell, and it never drives the terminal it is shown on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace memokit {

// The word as above: bare where that is safe.
std::string shellEscaped(std::string_view word);
// Always in quotes, for a value inside a sentence ("needs a number, not '1 2'").
std::string shellEscapedAlways(std::string_view word);

// Free text from outside (what another program said), in the escape style
// of coreutils: as it stands, but a backslash as \\ and the bytes that the
// quoted forms escape as \ooo (\n and its kin by name), without quotes.
std::string escapedText(std::string_view text);

// The length of the well-formed UTF-8 sequence at `at` (1 to 4), 0 when the
// byte there starts none (a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF, a sequence cut short). The code point
// goes to `codePoint`.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at, char32_t& codePoint);

}  // namespace memokit
