/*
 * Drives a text screen of 25 rows by 80 columns, counted from 1, with writes, cursor moves and
 * colour changes, and reads back its cells, attributes and cursor. A new ConsoleScreen is made for
 * each test or table case, so no state passes between them. Rows 1 to 24 scroll, while row 25
 * stands apart and can hold the key line. The last test checks how TickClock turns a pause into
 * ticks.
 */
#include "terminal/console_screen.h"
#include "terminal/tick_clock.h"

#include <gtest/gtest.h>

#include <string>

#include "core/failure.h"
#include "screen_text.h"
#include "support/test_support.h"

namespace memokit {
namespace {

using test::padded;
using test::rowText;

using test::failureCodeOf;

std::string letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

// An item goes to a new line first when col - 1 + length > 80. From column 71 ten characters give
// 70 + 10 = 80 and stay on row 2; from column 72 they give 81, move whole to row 3 and leave the
// cursor at column 11.
TEST(ConsoleScreenTest, LineFitRuleAndWrapping) {
    struct Case {
        int col;
        int length;
        int endRow;
        int endCol;
        bool leadingNewLine;
    };
    const Case cases[] = {
        {10, 512, 9, 33, true},                       // new line first, six full rows and 32 characters
        {1, 80, 3, 1, false},                         // exactly one row: the cursor wraps at once
        {1, 81, 4, 2, true},                          // no exception for column 1: one row stays empty
        {71, 10, 3, 1, false},                        // fits the rest of the row exactly
        {72, 10, 3, 11, true},  {5, 0, 2, 5, false},  // an empty item writes nothing
    };
    for (const Case& c : cases) {
        ConsoleScreen screen;
        screen.clearScreen();
        screen.moveCursor(2, c.col);
        const std::string text = letters(c.length);
        screen.writeText(text);
        SCOPED_TRACE("col " + std::to_string(c.col) + " length " + std::to_string(c.length));
        EXPECT_EQ(screen.cursorRow(), c.endRow);
        EXPECT_EQ(screen.cursorCol(), c.endCol);
        if (c.length == 0) continue;
        const int firstRow = c.leadingNewLine ? 3 : 2;
        const int firstCol = c.leadingNewLine ? 1 : c.col;
        EXPECT_EQ(screen.cell(firstRow, firstCol).ch, 'a');
        if (c.leadingNewLine) {
            EXPECT_EQ(rowText(screen, 2), padded(""));
        }
    }
}

// Without its blanks the 12 would fit, 77 + 2 = 79, and stay on row 5.
TEST(ConsoleScreenTest, NumberItemBringsItsBlanksIntoTheLineFit) {
    ConsoleScreen screen;
    screen.clearScreen();
    screen.moveCursor(5, 78);
    screen.writeNumber(12);  // " 12 " is four cells: 77 + 4 > 80
    EXPECT_EQ(rowText(screen, 6), padded(" 12 "));
    EXPECT_EQ(screen.cursorCol(), 5);
}

TEST(ConsoleScreenTest, ScrollingKeepsRowTwentyFiveAndBlanksInCurrentColours) {
    ConsoleScreen screen;
    screen.clearScreen();
    screen.moveCursor(25, 1);
    screen.writeText("key row");
    for (int i = 1; i <= 1000; ++i) {
        screen.moveCursor(24, 1);
        screen.writeText("line " + std::to_string(i));
        if (i == 1000) screen.setColors(3, 1);
        screen.writeEndOfLine();
    }
    // The last 23 lines moved up, row 24 is blank in the colours of the scroll.
    for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(rowText(screen, row), padded("line " + std::to_string(977 + row)));
    }
    EXPECT_EQ(rowText(screen, 24), padded(""));
    EXPECT_EQ(screen.cell(24, 1).attribute, 19);
    EXPECT_EQ(screen.cell(23, 1).attribute, 7);
    EXPECT_EQ(rowText(screen, 25), padded("key row"));
    EXPECT_EQ(screen.cursorRow(), 24);
}

TEST(ConsoleScreenTest, WritingOnRowTwentyFiveWrapsIntoTheScrollingArea) {
    ConsoleScreen screen;
    screen.clearScreen();
    screen.moveCursor(24, 1);
    screen.writeText("bottom");
    screen.moveCursor(25, 75);
    screen.writeText("abcdef");  // wraps after column 80: to row 24 with a scroll
    EXPECT_EQ(rowText(screen, 25), padded(std::string(74, ' ') + "abcdef"));
    EXPECT_EQ(rowText(screen, 23), padded("bottom"));
    EXPECT_EQ(rowText(screen, 24), padded(""));
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorCol(), 1);
}

TEST(ConsoleScreenTest, ClearScreenKeepsAShownKeyLine) {
    for (bool shown : {false, true}) {
        ConsoleScreen screen;
        screen.clearScreen();
        screen.moveCursor(10, 10);
        if (shown) screen.showKeyLine();
        screen.setColors(3, 1);
        screen.clearScreen();
        EXPECT_EQ(screen.cursorRow(), 1);
        EXPECT_EQ(screen.cursorCol(), 1);
        EXPECT_EQ(screen.cell(1, 1).attribute, 19);
        // A shown key line was drawn before the colours changed and keeps its 7; otherwise row 25
        // is cleared like the others.
        EXPECT_EQ(screen.cell(25, 2).attribute, shown ? 7 : 19);
        EXPECT_EQ(screen.cell(25, 1).ch, shown ? '1' : ' ');
    }
}

TEST(ConsoleScreenTest, KeyLineLayoutAndHiding) {
    ConsoleScreen screen;
    screen.setColors(7, 0);
    screen.clearScreen();
    screen.moveCursor(3, 4);
    screen.showKeyLine();
    std::string expected;
    // Ten fields of a digit and six blanks, with one blank between fields, make 10 * 7 + 9 = 79
    // cells. Key 10 shows as 0.
    for (int key = 1; key <= 10; ++key) {
        if (key > 1) expected += ' ';
        expected += std::to_string(key % 10) + "      ";
    }
    ASSERT_EQ(expected.size(), 79u);
    EXPECT_EQ(rowText(screen, 25), padded(expected));
    EXPECT_EQ(screen.cursorRow(), 3);
    EXPECT_EQ(screen.cursorCol(), 4);
    screen.setColors(3, 1);
    screen.hideKeyLine();
    EXPECT_EQ(rowText(screen, 25), padded(""));
    EXPECT_EQ(screen.cell(25, 1).attribute, 19);
    EXPECT_FALSE(screen.keyLineShown());
}

TEST(ConsoleScreenTest, SetColorsAttributesAndRefusals) {
    struct Case {
        int fg, bg, attribute, code;
    };
    // The attribute is bg % 8 * 16 + fg % 16, plus 128 when fg is 16 or more: 20 on 1 gives 16 + 4
    // + 128 = 148, and 3 on 9 gives the same 19 as 3 on 1. A refused pair leaves the attribute at
    // a new screen's 7.
    const Case cases[] = {
        {3, 1, 19, 0},    {20, 1, 148, 0}, {7, 0, 7, 0},  {3, 9, 19, 0}, {15, 15, 0x7f, 0},
        {31, 0, 0x8f, 0}, {32, 1, 7, 5},   {3, 16, 7, 5}, {-1, 0, 7, 5},
    };
    for (const Case& c : cases) {
        ConsoleScreen screen;
        EXPECT_EQ(failureCodeOf([&] { screen.setColors(c.fg, c.bg); }), c.code) << c.fg << "," << c.bg;
        EXPECT_EQ(screen.attribute(), c.attribute) << c.fg << "," << c.bg;
    }
}

TEST(ConsoleScreenTest, MoveCursorRefusalsLeaveTheCursor) {
    struct Case {
        int row, col;
        bool keyLine;
        int code;
    };
    // Row 25 is open to the cursor until a key line takes it; the other refused places lie just
    // outside the screen.
    const Case cases[] = {
        {25, 1, false, 0}, {25, 1, true, 5},  {0, 5, false, 5},  {26, 5, false, 5},
        {3, 0, false, 5},  {3, 81, false, 5}, {22, 80, true, 0},
    };
    for (const Case& c : cases) {
        ConsoleScreen screen;
        screen.moveCursor(7, 7);
        if (c.keyLine) screen.showKeyLine();
        EXPECT_EQ(failureCodeOf([&] { screen.moveCursor(c.row, c.col); }), c.code) << c.row << "," << c.col;
        EXPECT_EQ(screen.cursorRow(), c.code ? 7 : c.row);
        EXPECT_EQ(screen.cursorCol(), c.code ? 7 : c.col);
    }
}

TEST(ConsoleScreenTest, ControlCodesInTextAndTheBeepQueue) {
    ConsoleScreen screen;
    screen.clearScreen();
    // The carriage return starts a new row instead of going back over ab, and the bell takes no
    // cell but queues a beep.
    screen.writeText(std::string("ab\rcd\a"));
    EXPECT_EQ(rowText(screen, 1), padded("ab"));
    EXPECT_EQ(rowText(screen, 2), padded("cd"));
    screen.beep();
    EXPECT_EQ(screen.takeQueuedBeeps(), 2);
    EXPECT_EQ(screen.takeQueuedBeeps(), 0);
}

TEST(ConsoleScreenTest, EraseBackCrossesToTheRowAbove) {
    ConsoleScreen screen;
    screen.clearScreen();
    screen.moveCursor(4, 80);
    screen.putCharacter('x');
    // The character at column 80 has already wrapped the cursor, so the erase must go back over
    // the row's edge.
    ASSERT_EQ(screen.cursorRow(), 5);
    screen.eraseBack();
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorCol(), 80);
    EXPECT_EQ(screen.cell(4, 80).ch, ' ');
}

TEST(TickClockTest, PauseTicks) {
    EXPECT_EQ(TickClock::pauseTicks(2), 36);
    EXPECT_EQ(TickClock::pauseTicks(0), 0);
    EXPECT_EQ(TickClock::pauseTicks(86400), 1573040);
    // Half a unit outside 0 to 86400 is refused too, so the check must come before any cut to a
    // whole number, which would turn -0.5 into 0.
    EXPECT_EQ(failureCodeOf([] { TickClock::pauseTicks(-0.5); }), 5);
    EXPECT_EQ(failureCodeOf([] { TickClock::pauseTicks(86400.5); }), 5);
}

}  // namespace
}  // namespace memokit
