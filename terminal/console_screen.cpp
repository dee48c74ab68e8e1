/*
 * Keeps the picture in memory as character and attribute cells, with 24 scrolling rows in a ring
 * and row 25 apart. Writers change cells and the cursor, then raise the generation, which
 * Console::flush compares with the last drawn one to see whether a frame is needed. Scrolled rows
 * and beeps add up until that flush takes them.
 */
#include "terminal/console_screen.h"

#include <algorithm>
#include <cmath>

#include "core/failure.h"
#include "core/number_format.h"

namespace memokit {

namespace {
constexpr std::uint8_t BLANK = ' ';
}  // namespace

ConsoleScreen::ConsoleScreen(int cursorRow, int cursorCol) : row_(cursorRow), col_(cursorCol) {}

// Rows count from 1. With top_ at 5, row 1 is ring index 5 and row 24 is (5 + 23) % 24 = 4; row 25
// never moves.
const Cell* ConsoleScreen::rowCells(int row) const {
    if (row == ROWS) return keyRow_.data();
    return scrollRows_[(top_ + row - 1) % SCROLL_ROWS].data();
}

Cell* ConsoleScreen::mutableRow(int row) { return const_cast<Cell*>(rowCells(row)); }

void ConsoleScreen::fillRow(int row, std::uint8_t attribute) {
    Cell* cells = mutableRow(row);
    for (int c = 0; c < COLS; ++c)
        cells[c] = Cell{BLANK, attribute};
}

void ConsoleScreen::setColors(int foreground, int background) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
        runTimeFailure(FAIL_ILLEGAL_ARGUMENT);
    }
    const int blink = foreground >= 16 ? 1 : 0;
    // Foregrounds 16 to 31 are 0 to 15 with the blink bit, and backgrounds 8 to 15 fold onto 0 to
    // 7: colours 20 and 9 give 128 + 16 + 4 = 148.
    attribute_ = static_cast<std::uint8_t>(blink * 128 + (background % 8) * 16 + foreground % 16);
}

void ConsoleScreen::clearScreen() {
    row_ = 1;
    col_ = 1;
    for (int r = 1; r <= SCROLL_ROWS; ++r)
        fillRow(r, attribute_);
    // A key line on show survives the clear.
    if (!keyLineShown_) fillRow(ROWS, attribute_);
    // A full clear makes any scroll since the last frame pointless to replay.
    scrolledRows_ = SCROLL_ROWS;
    ++generation_;
}

void ConsoleScreen::moveCursor(int row, int col) {
    if (row < 1 || row > ROWS || col < 1 || col > COLS || (row == ROWS && keyLineShown_)) {
        runTimeFailure(FAIL_ILLEGAL_ARGUMENT);
    }
    row_ = row;
    col_ = col;
    ++generation_;
}

void ConsoleScreen::hideKeyLine() {
    if (!keyLineShown_) return;
    fillRow(ROWS, attribute_);
    keyLineShown_ = false;
    ++generation_;
}

void ConsoleScreen::showKeyLine() {
    keyLineShown_ = true;
    // Ten fields: the key's digit, then its (empty) label padded to six cells.
    int col = 0;
    for (int key = 1; key <= KEY_COUNT; ++key) {
        if (key > 1) keyRow_[col++] = Cell{BLANK, attribute_};
        // The remainder makes key 10 show as 0. Ten fields of seven cells and nine gaps fill 79
        // columns.
        keyRow_[col++] = Cell{static_cast<std::uint8_t>('0' + key % 10), attribute_};
        for (int i = 0; i < 6; ++i)
            keyRow_[col++] = Cell{BLANK, attribute_};
    }
    ++generation_;
}

void ConsoleScreen::scrollUp() {
    top_ = (top_ + 1) % SCROLL_ROWS;  // old row 1 becomes the new row 24
    fillRow(SCROLL_ROWS, attribute_);
    // Capped at the full height: after 24 scrolls no old row is left to move.
    if (scrolledRows_ < SCROLL_ROWS) ++scrolledRows_;
}

void ConsoleScreen::newLine() {
    col_ = 1;
    if (row_ <= SCROLL_ROWS - 1) {
        ++row_;
    } else {
        row_ = SCROLL_ROWS;  // from row 25 the cursor joins the scrolling area
        scrollUp();
    }
}

void ConsoleScreen::writeEndOfLine() {
    newLine();
    ++generation_;
}

void ConsoleScreen::putAndAdvance(std::uint8_t ch) {
    if (ch == 13) {
        newLine();
        return;
    }
    if (ch == 7) {
        beep();
        return;
    }
    mutableRow(row_)[col_ - 1] = Cell{ch, attribute_};
    // Wraps as soon as the last column is filled, so the cursor column stays within the row
    // between calls.
    if (++col_ > COLS) newLine();
}

void ConsoleScreen::putCharacter(std::uint8_t ch) {
    putAndAdvance(ch);
    ++generation_;
}

void ConsoleScreen::writeText(std::string_view text) {
    if (text.empty()) return;
    // A text too long for the rest of the row starts on a new one: at column 70, 12 characters
    // give 69 + 12 = 81, over 80.
    if (col_ - 1 + static_cast<long>(text.size()) > COLS) newLine();
    // Codes 13 and 7 are the only ones with a meaning of their own.
    const auto special = [](std::string_view t) { return std::min(t.find('\r'), t.find('\a')); };
    // Distance to the next special code, or npos when none is left; npos must not be reduced
    // below.
    std::size_t next = special(text);
    while (!text.empty()) {
        // Copy the run that fits into the rest of the row in one go.
        const std::size_t room = static_cast<std::size_t>(COLS - col_ + 1);
        const std::size_t n = std::min({room, text.size(), next});
        Cell* cells = mutableRow(row_) + (col_ - 1);
        const std::uint8_t attribute = attribute_;
        for (std::size_t i = 0; i < n; ++i)
            cells[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute};
        text.remove_prefix(n);
        col_ += static_cast<int>(n);
        if (next != std::string_view::npos) next -= n;
        // A full row wraps before a code right behind it is handled. The next pass then copies
        // nothing and takes the code, so a return after column 80 moves down twice.
        if (col_ > COLS) {
            newLine();
        } else if (!text.empty() && next == 0) {
            putAndAdvance(static_cast<std::uint8_t>(text.front()));  // a new line or a beep
            text.remove_prefix(1);
            next = special(text);
        }
    }
    ++generation_;
}

void ConsoleScreen::writeNumber(float value) { writeText(formatNumber(value)); }

void ConsoleScreen::eraseBack() {
    // From column 1 it steps back to the end of the row above; at the top left corner the cursor
    // stays and only the cell is blanked.
    if (col_ > 1) {
        --col_;
    } else if (row_ > 1) {
        --row_;
        col_ = COLS;
    }
    mutableRow(row_)[col_ - 1] = Cell{BLANK, attribute_};
    ++generation_;
}

void ConsoleScreen::setTextCursorVisible(bool visible) {
    textCursorVisible_ = visible;
    ++generation_;
}

// Taking the count resets it, so a scroll is handed out once.
int ConsoleScreen::takeScrolledRows() {
    int n = scrolledRows_;
    scrolledRows_ = 0;
    return n;
}

int ConsoleScreen::takeQueuedBeeps() {
    int n = queuedBeeps_;
    queuedBeeps_ = 0;
    return n;
}

}  // namespace memokit
