// Reading the screen model back as text in the unit tests.
#pragma once

#include <string>

#include "terminal/console_screen.h"

namespace memokit::test {

inline std::string rowText(const ConsoleScreen& screen, int row) {
    std::string s;
    for (int c = 1; c <= ConsoleScreen::COLS; ++c)
        s += static_cast<char>(screen.cell(row, c).ch);
    return s;
}

inline std::string padded(std::string s) {
    s.resize(ConsoleScreen::COLS, ' ');
    return s;
}

}  // namespace memokit::test
