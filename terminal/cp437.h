// The PC character set (code page 437) as the terminal shows it.
#pragma once

#include <cstdint>
#include <string_view>

namespace memokit {

enum class Charset { Utf8, Latin1, Ascii };

// The Unicode code point of a cell's character.
char32_t cp437CodePoint(std::uint8_t code);

// The bytes that show the character in the given charset. Outside UTF-8 a
// glyph that the charset lacks falls back to one ASCII cell ('>' for 175).
std::string_view cp437Glyph(std::uint8_t code, Charset charset);

}  // namespace memokit
