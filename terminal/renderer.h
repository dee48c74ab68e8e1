// Draws the screen model on a real terminal with ECMA-48 sequences: a diff
// against what the terminal shows, so a frame holds only the changed rows.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "terminal/console_screen.h"
#include "terminal/cp437.h"

namespace memokit {

class Renderer {
public:
    // visibleRows is 25, or 24 on a terminal that cannot show row 25.
    Renderer(int visibleRows, Charset charset);

    // The bytes that bring the terminal from its last frame to the model.
    // scrolledRows: rows the model scrolled since the last frame.
    std::string frame(const ConsoleScreen& screen, int scrolledRows);
    // Forget what the terminal shows (after another program drew on it).
    void invalidate();
    // After a resize: 25, or 24 on a terminal that cannot show row 25.
    void setVisibleRows(int visibleRows) { visibleRows_ = visibleRows; }

    // Where the last frame left the terminal's cursor (1-based).
    int cursorRow() const { return cursorRow_.load(); }
    int cursorCol() const { return cursorCol_.load(); }

private:
    void appendRow(std::string& out, const ConsoleScreen& screen, int row);
    void appendAttribute(std::string& out, std::uint8_t attribute);

    using Row = std::array<Cell, ConsoleScreen::COLS>;
    std::array<Row, ConsoleScreen::ROWS> shadow_{};
    std::array<bool, ConsoleScreen::ROWS> known_{};
    int visibleRows_;
    Charset charset_;
    int sgr_ = -1;  // attribute the terminal's SGR state holds, -1 unknown
    // Read by the signal paths without the output lock.
    std::atomic<int> cursorRow_{1};
    std::atomic<int> cursorCol_{1};
};

// SGR parameters of an attribute, its colours in ANSI's order
// (swapColourOrder).
std::string sgrFor(std::uint8_t attribute);

}  // namespace memokit
