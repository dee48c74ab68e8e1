// The console on a real terminal: first screens, answer-line keys, start-up
// refusals, exit status and the terminal left as it was found.
#include <signal.h>

#include "e2e/program_fixture.h"

namespace memokit::test {
namespace {

class ConsoleTest : public ProgramTest {};

const std::string QUESTION = "    Enter filename with extension (filename.dbt)? ";

TEST_F(ConsoleTest, FirstScreensInCyanOnBlue) {
    struct Case {
        const char* program;
        const char* title;
    };
    for (const Case& c : {Case{MEMOSCAN, "dBase III Plus Memo File Reader/Printer and Cleanser"},
                          Case{MEMOSHIFT, "dBase III Plus Memo File Block Insert/Delete Utility"}}) {
        auto s = start(c.program);
        expectText(*s, 10, QUESTION);
        ASSERT_TRUE(s->waitForCursor(10, 51)) << s->screenText();
        EXPECT_EQ(s->rowText(3), padded(std::string("    ") + c.title));
        EXPECT_EQ(s->rowText(8), padded("    F1 to close files and abort at any time."));
        EXPECT_TRUE(s->cursorVisible());
        for (int row = 1; row <= 25; ++row) {
            if (row != 3 && row != 8 && row != 10) {
                EXPECT_EQ(s->rowText(row), padded("")) << row;
            }
            expectRowColours(*s, row, 3, 1);
        }
        EXPECT_EQ(s->rawOutput().find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
    }
}

TEST_F(ConsoleTest, AnswerLineEditingKeys) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // sent one by one, with a pause for the lone Esc
        const char* shown;
    };
    const Case cases[] = {
        {"DEL and BS both erase", {"abcd", "\x7f", "\x08", "x"}, "abx"},
        {"Left arrow, normal and application form", {"abcd", "\x1b[D", "\x1bOD", "y"}, "aby"},
        {"Esc clears the line", {"abc", "\x1b", "z"}, "z"},
        {"other sequences are swallowed whole", {"a", "\x1b[23~", "\x1b[1;5C", "\x1b[A", "\x1bOQ", "b"}, "ab"},
        {"modified Left erases too", {"abc", "\x1b[1;2D", "\x1b[1;5D", "x"}, "ax"},
    };
    for (const Case& c : cases) {
        auto s = start(MEMOSCAN);
        expectText(*s, 10, QUESTION);
        const auto rowIs = [&](bool bare) { return (s->rowText(10) == padded(QUESTION)) == bare; };
        for (const std::string& k : c.keys) {
            // A lone Esc is told from a sequence by a pause: the line it clears
            // must have been typed, and its effect seen before the next key, or
            // Esc and the letter would read as one Alt key.
            if (k == "\x1b") {
                ASSERT_TRUE(s->waitFor([&] { return rowIs(false); })) << c.name;
            }
            s->type(k);
            if (k == "\x1b") {
                ASSERT_TRUE(s->waitFor([&] { return rowIs(true); })) << c.name;
            }
        }
        const std::string want = QUESTION + c.shown;
        EXPECT_TRUE(s->waitFor([&] { return s->rowText(10) == padded(want); })) << c.name << "\n" << s->screenText();
        EXPECT_TRUE(s->waitForCursor(10, static_cast<int>(want.size()) + 1)) << c.name;
    }
}

TEST_F(ConsoleTest, RefusesToStartOffATerminalOrOnATinyOne) {
    struct Case {
        const char* name;
        bool stdinTty, stdoutTty;
        int rows, cols;
        const char* message;
        std::vector<std::string> env = {};
    };
    const Case cases[] = {
        {"stdin", false, true, 25, 80, "standard input is not a terminal"},
        {"stdout", true, false, 25, 80, "standard output is not a terminal"},
        {"narrow", true, true, 25, 79, "at least 80 columns by 24 rows"},
        {"short", true, true, 23, 80, "at least 80 columns by 24 rows"},
        {"dumb", true, true, 25, 80, "the terminal is dumb (TERM=dumb)", {"TERM=dumb"}},
        {"no TERM", true, true, 25, 80, "TERM is not set", {"TERM"}},
    };
    for (const char* program : {MEMOSCAN, MEMOSHIFT}) {
        for (const Case& c : cases) {
            PtySession::Options opts;
            opts.cwd = dir_.string();
            opts.stdinIsTty = c.stdinTty;
            opts.stdoutIsTty = c.stdoutTty;
            opts.rows = c.rows;
            opts.cols = c.cols;
            opts.env = c.env;
            opts.captureStderr = true;
            const RunResult r = runToExit({program}, opts);
            ASSERT_TRUE(r.status.has_value()) << c.name;
            EXPECT_EQ(*r.status, 1) << c.name;
            EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.name << ": " << r.stderrText;
            EXPECT_EQ(r.terminalText.find('\x1b'), std::string::npos) << c.name << ": nothing drawn";
            EXPECT_EQ(r.stdoutText, "") << c.name;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(ConsoleTest, TwentyFourRowTerminalRunsWithoutRowTwentyFive) {
    auto s = start(MEMOSCAN, {}, 24, 80);
    expectText(*s, 10, QUESTION);
    EXPECT_EQ(s->rawOutput().find("\x1b[25;"), std::string::npos);
}

TEST_F(ConsoleTest, FailureReportInWordsExitStatusAndRestoredTerminal) {
    auto s = start(MEMOSCAN);
    expectText(*s, 10, QUESTION);
    answer(*s, "");
    expectExit(*s, 64);
    // The report stands on the row below the answer's row end, light grey on black.
    EXPECT_EQ(s->rowText(12), padded("Error 64  at pgm-ctr: 230 "));
    for (int col = 1; col <= 26; ++col) {
        EXPECT_EQ(s->cell(12, col).fg, 7) << col;
        EXPECT_EQ(s->cell(12, col).bg, 0) << col;
    }
    EXPECT_EQ(s->cell(12, 27).bg, 1) << "the rest of the row keeps its colours";
    // After the terminal is restored the row is ended, and the failure is
    // told in words on standard error; the prompt then starts at column 1.
    EXPECT_EQ(s->capturedStderr(), "memoscan: error 64 (empty file name) at step 230\n");
    EXPECT_EQ(s->cursor(), std::make_pair(13, 1));
    EXPECT_EQ(s->rowText(13), padded(""));
    EXPECT_TRUE(s->cursorVisible());
    // The line discipline is as a fresh terminal has it, not raw.
    const termios after = s->childTermios();
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(after.c_iflag & ICRNL);
    EXPECT_TRUE(after.c_oflag & OPOST);
    // Colours are reset after the last frame, so the shell prompt is not grey on black.
    const std::string& raw = s->rawOutput();
    EXPECT_GT(raw.rfind("\x1b[0m"), raw.rfind("\x1b[0;"));
    EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "nothing created";
}

TEST_F(ConsoleTest, SignalsEndTheProgramAndRestoreTheTerminal) {
    struct Case {
        const char* name;
        int signal;
        bool typed;  // Ctrl-C typed on the terminal, or the signal sent
    };
    for (const Case& c :
         {Case{"Ctrl-C", SIGINT, true}, Case{"SIGTERM", SIGTERM, false}, Case{"SIGHUP", SIGHUP, false}}) {
        auto s = start(MEMOSHIFT);
        expectText(*s, 10, QUESTION);
        s->type("abc");
        expectText(*s, 10, QUESTION + "abc");
        if (c.typed) {
            s->type("\x03");
        } else {
            kill(s->pid(), c.signal);
        }
        expectExit(*s, 128 + c.signal);
        EXPECT_TRUE(s->cursorVisible()) << c.name;
        EXPECT_TRUE(s->childTermios().c_lflag & ICANON) << c.name;
        EXPECT_EQ(s->rowText(10), padded(QUESTION + "abc")) << c.name << ": the screen's content stays";
    }
}

}  // namespace
}  // namespace memokit::test
