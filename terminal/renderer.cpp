/*
 * Builds one string of escape sequences from the difference between the screen model and a shadow
 * copy of the terminal. A frame first replays any scroll on both terminal and shadow, then redraws
 * each visible row that is unknown or differs, and last places the cursor. Shadow and colour state
 * carry over between frames, so every string must reach the terminal in order, or invalidate()
 * must follow.
 */
#include "terminal/renderer.h"

#include <algorithm>
#include <cstring>

#include "terminal/colour_order.h"

namespace memokit {

namespace {
void appendCup(std::string& out, int row, int col) {
    out += "\x1b[";
    out += std::to_string(row);
    out += ';';
    out += std::to_string(col);
    out += 'H';
}
}  // namespace

std::string sgrFor(std::uint8_t attribute) {
    const int fg = swapColourOrder(attribute & 0x0f);
    const int bg = swapColourOrder((attribute >> 4) & 0x07);
    // The leading 0 resets first, so blink from an earlier attribute cannot linger. A swapped
    // foreground of 12 gives 90 + 12 - 8 = 94, a bright colour.
    std::string s = "\x1b[0;";
    s += std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8);
    s += ';';
    s += std::to_string(40 + bg);
    if (attribute & 0x80) s += ";5";
    s += 'm';
    return s;
}

Renderer::Renderer(int visibleRows, Charset charset) : visibleRows_(visibleRows), charset_(charset) {}

void Renderer::invalidate() {
    known_.fill(false);
    sgr_ = -1;
}

void Renderer::appendAttribute(std::string& out, std::uint8_t attribute) {
    if (sgr_ == attribute) return;
    out += sgrFor(attribute);
    sgr_ = attribute;
}

void Renderer::appendRow(std::string& out, const ConsoleScreen& screen, int row) {
    const Cell* cells = screen.rowCells(row);
    appendCup(out, row, 1);
    for (int c = 0; c < ConsoleScreen::COLS; ++c) {
        appendAttribute(out, cells[c].attribute);
        out += cp437Glyph(cells[c].ch, charset_);
    }
    std::memcpy(shadow_[row - 1].data(), cells, sizeof(Row));
    known_[row - 1] = true;
}

std::string Renderer::frame(const ConsoleScreen& screen, int scrolledRows) {
    std::string out;
    out.reserve(4096);
    // Synchronized update (ignored where unknown), cursor hidden while drawing.
    out += "\x1b[?2026h\x1b[?25l";

    constexpr int AREA = ConsoleScreen::SCROLL_ROWS;
    if (scrolledRows > 0 && scrolledRows < AREA) {
        bool areaKnown = true;
        // Rows about to scroll off may be unknown; those that stay must match the shadow, or
        // shifting it would record wrong contents.
        for (int r = scrolledRows; r < AREA; ++r)
            areaKnown = areaKnown && known_[r];
        if (areaKnown) {
            // Replay the scroll inside rows 1-24 only, so row 25 stays put.
            out += "\x1b[1;" + std::to_string(AREA) + "r";
            // Line feeds scroll the region only from its bottom row. With scrolledRows 2, shadow
            // rows 3-24 become 1-22, and 23-24 are marked unknown for a full redraw.
            appendCup(out, AREA, 1);
            out.append(static_cast<std::size_t>(scrolledRows), '\n');
            out += "\x1b[r";
            for (int r = 0; r + scrolledRows < AREA; ++r)
                shadow_[r] = shadow_[r + scrolledRows];
            for (int r = AREA - scrolledRows; r < AREA; ++r)
                known_[r] = false;
        }
    }

    for (int row = 1; row <= visibleRows_; ++row) {
        const Cell* cells = screen.rowCells(row);
        if (known_[row - 1] && std::memcmp(shadow_[row - 1].data(), cells, sizeof(Row)) == 0) continue;
        appendRow(out, screen, row);
    }

    // With 24 visible rows, a model cursor on row 25 is shown on row 24.
    cursorRow_ = std::min(screen.cursorRow(), visibleRows_);
    cursorCol_ = screen.cursorCol();
    appendCup(out, cursorRow_.load(), cursorCol_.load());
    if (screen.textCursorVisible()) out += "\x1b[?25h";
    out += "\x1b[?2026l";
    return out;
}

}  // namespace memokit
