// Both programs against a hostile terminal and a starved process: a terminal
// that stops reading, one left non-blocking, no descriptors or thread to
// start with, the terminal itself as a file; and the terminal as a whole:
// cleared beyond 80x25, resized below it and back.
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program_fixture.h"
#include "e2e/restricted_run.h"

namespace memokit::test {
namespace {

namespace fs = std::filesystem;

const std::string ASK_NAME = "    Enter filename with extension (filename.dbt)? ";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

class TerminalFaultTest : public ProgramTest {
protected:
    // memoscan about to show a 2 GiB sparse file block by block, far more
    // output than any test waits for, on a terminal that has stopped
    // reading: the scan's first frame cannot go out.
    std::unique_ptr<PtySession> startStalledScan(PtySession::Options opts = {}, const std::string& erase = "n") {
        writeFile("BIG.DBT", "");
        fs::resize_file(path("BIG.DBT"), std::uintmax_t{1} << 31);
        auto s = startCommand({MEMOSCAN}, opts);
        expectText(*s, 10, ASK_NAME);
        answer(*s, "BIG.DBT");
        answer(*s, "1");
        answer(*s, "4194303");
        answer(*s, erase);
        s->type("n");
        expectText(*s, 20, "Do you want the file printed (Y/N)? n");
        s->stallOutput();
        s->typeUnread("\r");
        return s;
    }

    // The modes a fresh terminal has, not raw.
    static void expectCookedModes(const PtySession& s, const std::string& what) {
        const termios t = s.childTermios();
        EXPECT_TRUE(t.c_lflag & ICANON) << what;
        EXPECT_TRUE(t.c_lflag & ECHO) << what;
        EXPECT_TRUE(t.c_oflag & OPOST) << what;
    }
};

TEST_F(TerminalFaultTest, SignalsEndTheProgramAtOnceWhileTheTerminalReadsNothing) {
    struct Case {
        const char* name;
        int signal;
        bool typed;  // from the keyboard, else sent
        const char* erase;
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM, false, "n"}, Case{"SIGHUP", SIGHUP, false, "y"},
                          Case{"SIGQUIT", SIGQUIT, false, "n"}, Case{"Ctrl-C", SIGINT, true, "y"}}) {
        SCOPED_TRACE(c.name);
        auto s = startStalledScan({}, c.erase);
        if (c.typed) {
            s->typeUnread("\x03");
        } else {
            ASSERT_EQ(kill(s->pid(), c.signal), 0);
        }
        // About 100 ms is what it takes; a hang would take for ever.
        const auto status = s->waitExitUnread(3000);
        ASSERT_TRUE(status.has_value()) << "the signal waited for the terminal";
        EXPECT_EQ(*status, 128 + c.signal);
        expectCookedModes(*s, c.name);
        // The unsent frame made room for the reset: default colours, the
        // cursor shown, no synchronized update left open.
        ASSERT_TRUE(s->waitExit(3000).has_value());
        const std::string& raw = s->rawOutput();
        EXPECT_TRUE(raw.ends_with("\x1b[0m\x1b[?25h"))
            << "the last bytes: " << raw.substr(raw.size() - std::min<std::size_t>(raw.size(), 40));
        EXPECT_NE(raw.rfind("\x1b[?2026l"), std::string::npos);
        EXPECT_TRUE(s->cursorVisible());
    }
}

TEST_F(TerminalFaultTest, NonBlockingTerminalThatStallsCostsNoCpu) {
    PtySession::Options opts;
    opts.nonBlockingTerminal = true;
    auto s = startStalledScan(opts);
    const long before = s->cpuTicks();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long used = s->cpuTicks() - before;
    EXPECT_LT(used, ticksPerSecond / 5) << "CPU ticks in one second of a stalled terminal";
    // The shell's description keeps the flag it was given.
    const int flags = s->descriptorFlags(0);
    ASSERT_GE(flags, 0);
    EXPECT_TRUE(flags & O_NONBLOCK);
    ASSERT_EQ(kill(s->pid(), SIGTERM), 0);
    const auto status = s->waitExitUnread(3000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + SIGTERM);
    expectCookedModes(*s, "after SIGTERM");
}

TEST_F(TerminalFaultTest, TooFewDescriptorsRefuseToStartOrStopWithCode67) {
    // With too few descriptors to set up the terminal the program refuses to
    // start; with just enough it runs, and opening the memo file stops with
    // 67. Never a hang, never a raw terminal.
    writeFile("MEMO.DBT", std::string(2048, 'm'));
    struct Case {
        const char* program;
        const char* name;
        const char* line;
    };
    for (const Case& c :
         {Case{MEMOSCAN, "memoscan", "memoscan: error 67 (too many open files) at step 230: MEMO.DBT\n"},
          Case{MEMOSHIFT, "memoshift", "memoshift: error 67 (too many open files) at step 240: MEMO.DBT\n"}}) {
        SCOPED_TRACE(c.name);
        bool stopped = false;
        for (int limit = 4; limit <= 12 && !stopped; ++limit) {
            SCOPED_TRACE("--nofile=" + std::to_string(limit));
            auto s = startCommand({"prlimit", "--nofile=" + std::to_string(limit), c.program});
            ASSERT_TRUE(s->waitFor([&] { return s->exitStatus().has_value() || s->rowText(10) == padded(ASK_NAME); }))
                << s->screenText();
            if (s->rowText(10) != padded(ASK_NAME)) {
                expectExit(*s, 1);
                EXPECT_NE(s->capturedStderr().find(std::string(c.name) + ": cannot start: "), std::string::npos)
                    << s->capturedStderr();
                EXPECT_EQ(s->rawOutput().find('\x1b'), std::string::npos) << "the terminal untouched";
                expectCookedModes(*s, "refused");
                continue;
            }
            answer(*s, "MEMO.DBT");
            expectExit(*s, 67, 5000);
            EXPECT_EQ(s->capturedStderr(), c.line);
            expectCookedModes(*s, "after the report");
            stopped = true;
        }
        EXPECT_TRUE(stopped) << "no limit let the program run";
    }
}

TEST_F(TerminalFaultTest, NoThreadForTheKeyboardIsARefusal) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        bool needsRoot;    // to run as another user, whose process count is small
        bool unsanitized;  // the sanitizers' shadow memory cannot live in 12 MiB
    };
    // Another user must reach the program: a copy, wherever the checkout lives.
    const std::string reachable = reachableProgram(MEMOSCAN);
    const Case cases[] = {
        {"no process left",
         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "prlimit", "--nproc=1", reachable},
         true,
         false},
        {"12 MiB of address space", {"prlimit", "--as=12582912", MEMOSCAN}, false, true},
        // The command-line mode's signal watcher is a thread too.
        {"the command line, no process left",
         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "prlimit", "--nproc=1", reachable, "MEMO.DBT",
          "--quiet"},
         true,
         false},
    };
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && (geteuid() != 0 || reachable.empty())) continue;
        if (c.unsanitized && SANITIZED) continue;
        ++ran;
        auto s = startCommand(c.command);
        expectExit(*s, 1, 5000);
        EXPECT_NE(s->capturedStderr().find("memoscan: cannot start: "), std::string::npos) << s->capturedStderr();
        EXPECT_EQ(s->rawOutput().find('\x1b'), std::string::npos) << "the terminal untouched";
        expectCookedModes(*s, c.name);
    }
    if (ran == 0) {
        GTEST_SKIP() << "needs root (another user, who can reach a copy of the program) or a build without sanitizers";
    }
}

TEST_F(TerminalFaultTest, TheTerminalAFifoAndADeviceAreNoMemoFiles) {
    // Refused like a device name, at the length query, at once: a FIFO
    // without a writer would wait in open() or read() out of reach of F1,
    // /dev/zero would never end. The keys stay keys.
    ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0600), 0);
    struct Case {
        const char* program;
        const char* line;  // the name follows
    };
    for (const char* name : {"/dev/tty", "/dev/zero", "FIFO"}) {
        for (const Case& c : {Case{MEMOSCAN, "memoscan: error 5 (argument out of range) at step 250: "},
                              Case{MEMOSHIFT, "memoshift: error 5 (argument out of range) at step 260: "}}) {
            SCOPED_TRACE(std::string(c.program) + " " + name);
            auto s = start(c.program);
            expectText(*s, 10, ASK_NAME);
            answer(*s, name);
            expectExit(*s, 5);
            EXPECT_EQ(s->capturedStderr(), c.line + std::string(name) + "\n");
            EXPECT_TRUE(s->waitFor([&] {
                for (int row = 11; row <= 24; ++row)
                    if (s->rowText(row).rfind("Error 5  at pgm-ctr:", 0) == 0) return true;
                return false;
            })) << s->screenText();
        }
    }
}

TEST_F(TerminalFaultTest, ClearCoversTheWholeLargerTerminal) {
    // Earlier output everywhere, beyond column 80 and row 25 too.
    std::string fill = "printf '\\033[2J";
    for (int row = 1; row <= 30; ++row)
        fill += "\\033[" + std::to_string(row) + ";1H\\033[42m" + std::string(100, 'x');
    fill += "\\033[0m'; exec " + std::string(MEMOSCAN);
    PtySession::Options opts;
    opts.rows = 30;
    opts.cols = 100;
    auto s = startCommand({"/bin/sh", "-c", fill}, opts);
    expectText(*s, 10, ASK_NAME);
    const auto expectOutsideBlank = [&](const std::string& when) {
        for (int row = 1; row <= 30; ++row) {
            for (int col = row <= 25 ? 81 : 1; col <= 100; ++col) {
                const CellInfo cell = s->cell(row, col);
                if (cell.ch != U' ' || !cell.defaultBg) {
                    ADD_FAILURE() << when << ": row " << row << " col " << col << " not blank in the default colours\n"
                                  << s->screenText();
                    return;
                }
            }
        }
    };
    expectOutsideBlank("at the first question");
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; col += 79)
            EXPECT_EQ(s->cell(row, col).bg, 1) << row << ";" << col;
    s->type(F1);
    answer(*s, "x");
    expectExit(*s, 0);
    expectOutsideBlank("after the closing sequence");
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(s->rowText(row).substr(0, 80), padded("")) << row;
}

TEST_F(TerminalFaultTest, ResizeBelowTheScreenShowsANoticeThenTheScreenAgain) {
    auto s = start(MEMOSCAN);
    expectText(*s, 10, ASK_NAME);
    s->type("abc");
    expectText(*s, 10, ASK_NAME + "abc");

    s->resize(20, 60);
    // Only the notice, naming the size needed.
    ASSERT_TRUE(s->waitFor([&] {
        const std::string first = s->rowText(1);
        if (first.find("80") == std::string::npos || first.find("24") == std::string::npos) return false;
        for (int row = 2; row <= 20; ++row)
            if (s->rowText(row) != std::string(60, ' ')) return false;
        return true;
    })) << s->screenText();
    // The program goes on meanwhile: keys still reach the answer line.
    s->type("de");
    s->pump(200);
    EXPECT_EQ(s->rowText(10), std::string(60, ' ')) << "nothing but the notice while too small";

    s->resize(25, 80);
    const std::string asked = ASK_NAME + "abcde";
    ASSERT_TRUE(s->waitFor([&] {
        return s->rowText(10) == padded(asked) && s->cursor() == std::pair{10, static_cast<int>(asked.size()) + 1};
    })) << s->screenText();
    // The whole screen as it stands, exactly.
    for (int row = 1; row <= 25; ++row) {
        const std::string want = row == 3    ? padded("    dBase III Plus Memo File Reader/Printer and Cleanser")
                                 : row == 8  ? padded("    F1 to close files and abort at any time.")
                                 : row == 10 ? padded(asked)
                                             : padded("");
        EXPECT_EQ(s->rowText(row), want) << row;
        expectRowColours(*s, row, 3, 1);
    }
    EXPECT_TRUE(s->cursorVisible());
    // And F1 still closes after Enter.
    s->type(F1);
    answer(*s, "");
    expectExit(*s, 0);
}

}  // namespace
}  // namespace memokit::test
