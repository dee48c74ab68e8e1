/*
 * Feeds scripted key presses to the answer-line reader on a ConsoleScreen and checks the returned
 * line, the row text and the cursor afterwards. Each test queues its keys first, then places the
 * cursor where the question mark should appear, and the reader takes keys until Enter. The last
 * test goes through the ask functions, which turn such a line into text or a number.
 */
#include "terminal/answer_line.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "screen_text.h"

namespace memokit {
namespace {

using test::padded;
using test::rowText;

class ScriptedKeys : public KeySource {
public:
    ScriptedKeys& type(const std::string& text) {
        for (char c : text)
            keys_.push_back(Key{KeyKind::Character, c});
        return *this;
    }
    // Returns the object itself so that calls chain; a chain begun on a temporary is copied into
    // its Case before the temporary ends.
    ScriptedKeys& press(KeyKind kind, int times = 1) {
        for (int i = 0; i < times; ++i)
            keys_.push_back(Key{kind});
        return *this;
    }
    Key readKey() override {
        // Taking the front of an empty deque is undefined, so an overrun records a failure and
        // answers Enter, which lets the reader finish instead of waiting forever.
        if (keys_.empty()) {
            ADD_FAILURE() << "the answer line read past Enter";
            return Key{KeyKind::Enter};
        }
        Key k = keys_.front();
        keys_.pop_front();
        return k;
    }
    bool used() const { return keys_.empty(); }

private:
    std::deque<Key> keys_;
};

ConsoleScreen questionAt(int row, int col) {
    ConsoleScreen screen;
    screen.clearScreen();
    screen.moveCursor(row, col);
    return screen;
}

TEST(AnswerLineTest, EditingKeys) {
    struct Case {
        const char* name;
        ScriptedKeys keys;
        std::string line;
    };
    Case cases[] = {
        {"plain", ScriptedKeys().type("memo.dbt"), "memo.dbt"},
        {"backspace and left", ScriptedKeys().type("abcd").press(KeyKind::Backspace).press(KeyKind::Left).type("x"),
         "abx"},
        {"backspace on empty", ScriptedKeys().press(KeyKind::Backspace, 3).type("a"), "a"},
        {"escape clears", ScriptedKeys().type("abc").press(KeyKind::Escape).type("z"), "z"},
        {"escape then enter", ScriptedKeys().type("abc").press(KeyKind::Escape), ""},
        {"ignored keys", ScriptedKeys().type("a").press(KeyKind::F1).press(KeyKind::Other).type("b"), "ab"},
    };
    for (Case& c : cases) {
        // Enter is added here so that the table lists only the editing keys; reading empties the
        // queue, hence the non-const reference.
        c.keys.press(KeyKind::Enter);
        ConsoleScreen screen = questionAt(10, 5);
        EXPECT_EQ(readAnswerLine(screen, c.keys), c.line) << c.name;
        EXPECT_TRUE(c.keys.used()) << c.name;
        // From column 5: four blanks, the question mark in column 5, a blank, then the answer from
        // column 7.
        EXPECT_EQ(rowText(screen, 10), padded("    ? " + c.line)) << c.name;
        EXPECT_EQ(screen.cursorRow(), 11) << c.name;
        EXPECT_EQ(screen.cursorCol(), 1) << c.name;
        EXPECT_FALSE(screen.textCursorVisible()) << c.name;
    }
}

TEST(AnswerLineTest, LineHoldsAtMost255Characters) {
    ScriptedKeys keys;
    // The line is full after 255 letters, so b and c are dropped, yet Enter must still end it.
    keys.type(std::string(255, 'a')).type("bc").press(KeyKind::Enter);
    ConsoleScreen screen = questionAt(3, 5);
    EXPECT_EQ(readAnswerLine(screen, keys), std::string(255, 'a'));
}

TEST(AnswerLineTest, TypingWrapsAndBackspaceErasesAcrossTheRowEnd) {
    ScriptedKeys keys;
    // The third letter wraps to the next row; Backspace goes back across the row end.
    keys.type("xyz").press(KeyKind::Backspace, 2).press(KeyKind::Enter);
    ConsoleScreen screen = questionAt(5, 76);
    EXPECT_EQ(readAnswerLine(screen, keys), "x");
    // The two blanks after x show that the erased letters are gone from the screen too.
    EXPECT_EQ(rowText(screen, 5), padded(std::string(75, ' ') + "? x  "));
    EXPECT_EQ(rowText(screen, 6), padded(""));
}

TEST(AnswerLineTest, TextCursorShownOnlyWhileTyping) {
    class Probe : public KeySource {
    public:
        explicit Probe(ConsoleScreen& s) : screen(s) {}
        Key readKey() override {
            // Sampled inside the key read, the moment the reader waits for input.
            visibleWhileTyping = screen.textCursorVisible();
            return Key{KeyKind::Enter};
        }
        // A reference, since a copy would not see the reader's changes to the cursor.
        ConsoleScreen& screen;
        bool visibleWhileTyping = false;
    };
    ConsoleScreen screen = questionAt(3, 5);
    Probe probe(screen);
    readAnswerLine(screen, probe);
    EXPECT_TRUE(probe.visibleWhileTyping);
    EXPECT_FALSE(screen.textCursorVisible());
}

TEST(AnswerLineTest, AskOperationsReadTheFirstItem) {
    ConsoleScreen screen = questionAt(3, 5);
    ScriptedKeys text;
    text.type("  abc  ,def").press(KeyKind::Enter);
    // Leading blanks go, blanks before the comma stay, and the rest is ignored.
    EXPECT_EQ(askText(screen, text), "abc  ");
    ScriptedKeys number;
    number.type("-.5").press(KeyKind::Enter);
    // -0.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(askNumber(screen, number), -0.5f);
    ScriptedKeys whole;
    whole.type("3.5").press(KeyKind::Enter);
    // 3.5 gives 4, which rules out truncation but does not tell rounding half up from half to
    // even.
    EXPECT_EQ(askInteger(screen, whole), 4);
}

}  // namespace
}  // namespace memokit
