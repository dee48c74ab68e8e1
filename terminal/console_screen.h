// The 80x25 text screen as a pure model: cells, cursor, colours, the
// function-key line and the queued beeps. The terminal layer draws it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace memokit {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attribute = 7;
    bool operator==(const Cell&) const = default;
};

class ConsoleScreen {
public:
    static constexpr int ROWS = 25;
    static constexpr int COLS = 80;
    static constexpr int SCROLL_ROWS = 24;  // row 25 never scrolls
    static constexpr int KEY_COUNT = 10;

    ConsoleScreen(int cursorRow = 1, int cursorCol = 1);

    // Foreground 0-31 (16-31 blink), background 0-15 (only modulo 8 counts).
    void setColors(int foreground, int background);
    void clearScreen();
    void moveCursor(int row, int col);
    void hideKeyLine();
    void showKeyLine();
    void writeText(std::string_view text);  // line-fit rule, then the characters
    void writeNumber(float value);
    void writeEndOfLine();
    void beep() { ++queuedBeeps_; }

    // Answer-line helpers: a character without the line-fit rule, and the
    // erase of the cell before the cursor.
    void putCharacter(std::uint8_t ch);
    void eraseBack();
    void setTextCursorVisible(bool visible);
    // Sets the attribute directly; the failure report uses it.
    void setAttribute(std::uint8_t attribute) { attribute_ = attribute; }

    int cursorRow() const { return row_; }
    int cursorCol() const { return col_; }
    std::uint8_t attribute() const { return attribute_; }
    bool keyLineShown() const { return keyLineShown_; }
    bool textCursorVisible() const { return textCursorVisible_; }
    Cell cell(int row, int col) const { return rowCells(row)[col - 1]; }
    const Cell* rowCells(int row) const;

    // For the renderer: a counter that grows with every change, the rows
    // scrolled since the last take, and the beeps queued since the last take.
    std::uint64_t generation() const { return generation_; }
    int takeScrolledRows();
    int takeQueuedBeeps();

private:
    Cell* mutableRow(int row);
    void newLine();
    void scrollUp();
    void fillRow(int row, std::uint8_t attribute);
    void putAndAdvance(std::uint8_t ch);

    // Rows 1-24 live in a ring so that a scroll costs one row's blanking.
    std::array<std::array<Cell, COLS>, SCROLL_ROWS> scrollRows_{};
    std::array<Cell, COLS> keyRow_{};
    int top_ = 0;  // ring index of row 1
    int row_;
    int col_;
    std::uint8_t attribute_ = 7;
    bool keyLineShown_ = false;
    bool textCursorVisible_ = false;
    std::uint64_t generation_ = 0;
    int scrolledRows_ = 0;
    int queuedBeeps_ = 0;
};

}  // namespace memokit
