/*
 * Checks the renderer by its effect: the escape sequences it makes from a ConsoleScreen are fed to
 * an emulated terminal, and the two screens are compared cell by cell. The renderer and the
 * terminal both carry state from frame to frame, so each frame must be fed, in order, for the
 * comparison to hold. Some tests look into the frame text itself, where the cost or a forbidden
 * row matters.
 */
#include "terminal/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <random>
#include <string>

#include "terminal/cp437.h"
#include "tests/support/emulated_terminal.h"

namespace memokit {
namespace {

// The attribute byte holds the foreground in its low four bits, the background in the next three
// and blinking in the top bit. An ASSERT here leaves only this function, so a caller that goes on
// must check for itself.
void expectSameScreen(const ConsoleScreen& model, const EmulatedTerminal& term, int rows = 25) {
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const Cell want = model.cell(r, c);
            const VTermScreenCell got = term.cell(r, c);
            ASSERT_EQ(got.chars[0], cp437CodePoint(want.ch)) << r << "," << c;
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.fg)) << r << "," << c;
            ASSERT_EQ(pcColour(got.fg), want.attribute & 0x0f) << r << "," << c;
            ASSERT_EQ(pcColour(got.bg), (want.attribute >> 4) & 7) << r << "," << c;
            ASSERT_EQ(got.attrs.blink != 0, (want.attribute & 0x80) != 0) << r << "," << c;
        }
    }
    const VTermPos p = term.cursor();
    // The terminal counts from 0 and the model from 1. A model cursor below the last compared row
    // is expected on that row.
    EXPECT_EQ(p.row + 1, std::min(model.cursorRow(), rows));
    EXPECT_EQ(p.col + 1, model.cursorCol());
}

TEST(RendererTest, AttributesBecomeAnsiColours) {
    // 19 is 0x13: foreground 3, background 1. The PC order has blue as 1 and red as 4, ANSI the
    // other way round, so background 1 becomes 44.
    EXPECT_EQ(sgrFor(19), "\x1b[0;36;44m");     // cyan on blue
    EXPECT_EQ(sgrFor(148), "\x1b[0;31;44;5m");  // blinking red on blue
    EXPECT_EQ(sgrFor(7), "\x1b[0;37;40m");
    EXPECT_EQ(sgrFor(0x6e), "\x1b[0;93;43m");  // yellow on brown
}

TEST(RendererTest, FramesBringTheTerminalToTheModel) {
    ConsoleScreen model;
    Renderer renderer(25, Charset::Utf8);
    EmulatedTerminal term;
    // A fixed seed gives the same bursts on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    model.setColors(3, 1);
    model.clearScreen();
    model.moveCursor(25, 1);
    model.writeText("row 25 stays");
    for (int round = 0; round < 300; ++round) {
        // A burst of output: text with every kind of character, colour
        // changes, new lines that scroll, and now and then a clear.
        const int lines = static_cast<int>(random() % 40);
        for (int i = 0; i < lines; ++i) {
            if (random() % 7 == 0) model.setColors(static_cast<int>(random() % 32), static_cast<int>(random() % 16));
            std::string text;
            const int n = static_cast<int>(random() % 120);
            for (int k = 0; k < n; ++k)
                text += static_cast<char>(32 + random() % 224);
            model.writeText(text);
            if (random() % 2) model.writeEndOfLine();
        }
        if (random() % 50 == 0) model.clearScreen();
        // Rows 1 to 24 only, so the next burst does not start in row 25.
        model.moveCursor(static_cast<int>(1 + random() % 24), static_cast<int>(1 + random() % 80));
        term.feed(renderer.frame(model, model.takeScrolledRows()));
        expectSameScreen(model, term);
        // Stops at the first wrong screen, since later rounds would only repeat the difference.
        if (HasFatalFailure()) return;
    }
}

TEST(RendererTest, ShortScrollsUseTheScrollRegionAndUnchangedRowsCostNothing) {
    ConsoleScreen model;
    Renderer renderer(25, Charset::Utf8);
    EmulatedTerminal term;
    model.clearScreen();
    for (int r = 1; r <= 24; ++r) {
        model.moveCursor(r, 1);
        model.writeText("line " + std::to_string(r));
    }
    term.feed(renderer.frame(model, model.takeScrolledRows()));
    // The cursor is in row 24, so these two line ends scroll the text up by two rows.
    model.writeEndOfLine();
    model.writeEndOfLine();
    const std::string frame = renderer.frame(model, model.takeScrolledRows());
    EXPECT_NE(frame.find("\x1b[1;24r"), std::string::npos);
    EXPECT_EQ(frame.find("line 5"), std::string::npos);  // moved by the scroll, not redrawn
    term.feed(frame);
    expectSameScreen(model, term);
    // Nothing changed since the last frame, so no row text may be sent again.
    const std::string idle = renderer.frame(model, model.takeScrolledRows());
    EXPECT_EQ(idle.find("line"), std::string::npos);
}

TEST(RendererTest, TwentyFourRowTerminalNeverGetsRowTwentyFive) {
    ConsoleScreen model;
    Renderer renderer(24, Charset::Utf8);
    model.clearScreen();
    model.moveCursor(25, 1);
    model.writeText("hidden");
    const std::string frame = renderer.frame(model, model.takeScrolledRows());
    // Neither a cursor move to row 25 nor its text may appear.
    EXPECT_EQ(frame.find("\x1b[25;"), std::string::npos);
    EXPECT_EQ(frame.find("hidden"), std::string::npos);
}

TEST(RendererTest, CharsetsShowTheEndOfMemoMark) {
    // The same character is two bytes in UTF-8, one in Latin-1 and a plain look-alike in ASCII.
    EXPECT_EQ(cp437Glyph(175, Charset::Utf8), "\xc2\xbb");
    EXPECT_EQ(cp437Glyph(175, Charset::Latin1), "\xbb");
    EXPECT_EQ(cp437Glyph(175, Charset::Ascii), ">");
    EXPECT_EQ(cp437Glyph('A', Charset::Ascii), "A");
    EXPECT_EQ(cp437Glyph(0xdb, Charset::Utf8), "\xe2\x96\x88");  // full block
}

}  // namespace
}  // namespace memokit
