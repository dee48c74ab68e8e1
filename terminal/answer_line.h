// The answer line: "? ", the typed line with its editing keys, then the
// first item of the line as a text, a number or a whole number.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/console_screen.h"
#include "terminal/keys.h"

namespace memokit {

constexpr std::size_t ANSWER_LINE_LIMIT = 255;

// Shows "? ", reads keys until Enter and ends the row; returns the line.
std::string readAnswerLine(ConsoleScreen& screen, KeySource& keys);

std::string askText(ConsoleScreen& screen, KeySource& keys);
float askNumber(ConsoleScreen& screen, KeySource& keys);
std::int16_t askInteger(ConsoleScreen& screen, KeySource& keys);

}  // namespace memokit
