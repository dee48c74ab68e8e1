// Checks the pty harness itself against /bin/sh printing known sequences, so
// a failure in the program tests can be trusted to be the program's.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "support/pty_session.h"

namespace memokit::test {
namespace {

PtySession shell(const std::string& script, PtySession::Options opts = {}) {
    return PtySession({"/bin/sh", "-c", script}, std::move(opts));
}

TEST(PtyHarness, ReportsColoursAttributesCursorAndExitStatus) {
    auto s = shell(
        "printf '\\033[2J\\033[3;5H\\033[36;44mAB\\033[0m"
        "\\033[5;1H\\033[5;93mZ\\033[0m\\302\\273"
        "\\033[7;1H\\033[30m0\\033[31m1\\033[32m2\\033[33m3\\033[34m4\\033[35m5\\033[36m6\\033[37m7\\033[0m"
        "\\033[?25l\\007\\033[10;20H'; exit 3");
    ASSERT_EQ(s.waitExit(), 3) << s.screenText();

    CellInfo a = s.cell(3, 5);
    EXPECT_EQ(a.ch, U'A');
    EXPECT_EQ(a.fg, 3);  // cyan
    EXPECT_EQ(a.bg, 1);  // blue
    EXPECT_FALSE(a.defaultFg);
    EXPECT_FALSE(a.defaultBg);
    EXPECT_FALSE(a.blink);
    CellInfo after = s.cell(3, 7);
    EXPECT_TRUE(after.defaultFg);
    EXPECT_TRUE(after.defaultBg);
    EXPECT_EQ(after.fg, -1);
    EXPECT_EQ(after.bg, -1);
    EXPECT_EQ(s.rowText(3), std::string(4, ' ') + "AB" + std::string(74, ' '));

    CellInfo z = s.cell(5, 1);
    EXPECT_TRUE(z.blink);
    EXPECT_EQ(z.fg, 14);  // SGR 93, bright yellow
    EXPECT_EQ(s.cell(5, 2).ch, U'\u00BB');
    EXPECT_FALSE(s.cell(5, 2).blink);
    EXPECT_EQ(s.rowText(5), "Z\u00BB" + std::string(78, ' '));

    // SGR 30-37 are ANSI black red green yellow blue magenta cyan white.
    const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.cell(7, i + 1).fg, pc[i]) << "SGR " << 30 + i;

    EXPECT_EQ(s.cursor(), (std::pair{10, 20}));
    EXPECT_FALSE(s.cursorVisible());
    EXPECT_EQ(s.bellCount(), 1);
    EXPECT_NE(s.rawOutput().find("\033[?25l"), std::string::npos);
}

TEST(PtyHarness, AnswersTerminalQueriesPassesKeysAndReadsTermios) {
    // The shell asks for the cursor position and echoes the reply it got, then
    // echoes two typed keys; raw mode is left on for childTermios().
    auto s = shell(
        "stty raw -echo intr ^B; printf '\\033[3;7H\\033[6n';"
        "r=$(dd bs=1 count=6 2>/dev/null); printf '\\033[10;1Hgot:%s|' \"${r#?}\";"
        "k=$(dd bs=1 count=2 2>/dev/null); printf '\\033[11;1Hkeys:%s|' \"$k\"");
    ASSERT_TRUE(s.waitForText(10, "got:[3;7R|")) << s.screenText();
    s.type("xy");
    ASSERT_TRUE(s.waitForText(11, "keys:xy|")) << s.screenText();
    EXPECT_EQ(s.cursor(), (std::pair{11, 9}));
    ASSERT_EQ(s.waitExit(), 0);

    struct termios t = s.childTermios();
    EXPECT_EQ(t.c_lflag & ICANON, 0u);
    EXPECT_EQ(t.c_lflag & ECHO, 0u);
    EXPECT_EQ(t.c_cc[VINTR], 2);  // only the slave's settings can hold this
}

TEST(PtyHarness, ReportsSignalsCleansUpAndRunsWithoutATerminal) {
    {
        // Ctrl-C through the line discipline (ISIG on by default): death by SIGINT.
        auto s = shell("exec sleep 30");
        EXPECT_NE(s.childTermios().c_lflag & ICANON, 0u);  // a fresh terminal: cooked
        EXPECT_NE(s.childTermios().c_lflag & ISIG, 0u);
        s.type("\x03");
        EXPECT_EQ(s.waitExit(), 128 + SIGINT);
    }
    {
        pid_t pid;
        {
            auto s = shell("exec sleep 30");
            pid = s.pid();
        }
        // The destructor killed and reaped it: the pid no longer exists.
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_THROW(PtySession({"/nonexistent/program"}), std::runtime_error);

    PtySession::Options pipedOut;
    pipedOut.stdoutIsTty = false;
    pipedOut.captureStderr = true;
    RunResult r = runToExit(
        {"/bin/sh", "-c", "[ -t 0 ] && echo in:tty >&2; [ -t 1 ] || echo out:pipe >&2; echo data; exit 4"}, pipedOut);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.stderrText, "in:tty\nout:pipe\n");
    EXPECT_EQ(r.stdoutText, "data\n");

    PtySession::Options nullIn;
    nullIn.stdinIsTty = false;
    r = runToExit({"/bin/sh", "-c", "[ -t 0 ] || echo in:null >&2; exit 5"}, nullIn);
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.terminalText.find("in:null"), std::string::npos) << r.terminalText;
}

}  // namespace
}  // namespace memokit::test
