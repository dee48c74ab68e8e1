// memoshift end to end: the dialogue with its refusals and repeats, the copy
// checked byte for byte against NEWMEMO.DBT, F1 before and after the copy,
// and the failure stops.
//
// Every finished run ends with a 2-second closing pause, so the copy cases
// run side by side, each in a directory of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "e2e/restricted_run.h"
#include "support/memo_patterns.h"

namespace memokit::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int BLOCK = 512;
const std::string OUTPUT = "NEWMEMO.DBT";
const std::string SOURCE = "MEMO.DBT";

const std::string ASK_NAME = "    Enter filename with extension (filename.dbt)? ";
const std::string ASK_MODE = "    Do you wish to insert or delete (I/D)? ";
const std::string ASK_AFTER = "    Block number to insert or delete AFTER? ";
const std::string ASK_QUANTITY = "    Quantity of blocks to insert or delete? ";
const std::string PROCESSING = "    Processing, please wait.....";
const std::string CLOSING = "CLOSING OPEN FILES.....";

// ---------------------------------------------------------------------------
// Memo files and what the copy must make of them.

// The count row as the console number format writes it: a sign place, the
// digits, one trailing blank.
std::string formatted(long n) { return (n < 0 ? "-" : " ") + std::to_string(std::labs(n)) + " "; }

std::string countRow(std::size_t length) {
    const long n = static_cast<long>(length / BLOCK);
    return "    This file contains" + formatted(n) + "blocks ( 0 to" + formatted(n - 1) + ")";
}

// Where two files part, for a failure message that does not print them whole.
std::string difference(const std::string& got, const std::string& want) {
    std::ostringstream out;
    out << "got " << got.size() << " bytes, expected " << want.size();
    const auto limit = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < limit; ++i) {
        if (got[i] != want[i]) {
            out << "; first difference at byte " << i << " (block " << i / BLOCK << ", offset " << i % BLOCK
                << "): " << (static_cast<unsigned>(got[i]) & 0xff) << " instead of "
                << (static_cast<unsigned>(want[i]) & 0xff);
            return out.str();
        }
    }
    out << "; the shorter is a prefix of the longer";
    return out.str();
}

// The files a process has open, as paths.
std::vector<std::string> openFiles(pid_t pid) {
    std::vector<std::string> files;
    const fs::path fdDir = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fdDir, error)) {
        std::error_code ignored;
        const fs::path target = fs::read_symlink(entry.path(), ignored);
        if (!ignored) files.push_back(target.string());
    }
    return files;
}

// ---------------------------------------------------------------------------

// One run of the whole dialogue and its copy.
struct CopyCase {
    const char* name;
    std::string source;
    std::string mode;
    std::string after;
    std::string quantity;
    std::string expected;       // NEWMEMO.DBT afterwards
    std::string existing = {};  // NEWMEMO.DBT before the run, when hasExisting
    bool hasExisting = false;
};

CopyCase withExisting(CopyCase c, std::string existing) {
    c.existing = std::move(existing);
    c.hasExisting = true;
    return c;
}

class MemoshiftTest : public ProgramTest {
protected:
    // A program run in a directory of its own below the test's directory.
    std::unique_ptr<PtySession> startIn(const std::string& subdir) {
        fs::create_directories(path(subdir));
        PtySession::Options opts;
        opts.cwd = path(subdir).string();
        opts.captureStderr = true;
        return std::make_unique<PtySession>(std::vector<std::string>{MEMOSHIFT}, opts);
    }

    static void answerAt(PtySession& s, int row, const std::string& question, const std::string& text) {
        expectText(s, row, question);
        answer(s, text);
    }

    // Name, count row, mode, block number and quantity, each question awaited.
    static void runDialogue(PtySession& s, const std::string& name, std::size_t sourceLength, const std::string& mode,
                            const std::string& after, const std::string& quantity) {
        answerAt(s, 10, ASK_NAME, name);
        expectText(s, 12, countRow(sourceLength));
        EXPECT_EQ(s.rowText(12), padded(countRow(sourceLength))) << s.screenText();
        answerAt(s, 14, ASK_MODE, mode);
        answerAt(s, 16, ASK_AFTER, after);
        answerAt(s, 18, ASK_QUANTITY, quantity);
    }

    // The end of every finished run: status 0, the closing sequence's blank
    // white-on-black screen with the cursor at the top.
    static void expectClosedNormally(PtySession& s, const std::string& what, int timeoutMs = 15000) {
        SCOPED_TRACE(what);
        expectExit(s, 0, timeoutMs);
        expectBlankWhiteOnBlack(s);
        EXPECT_EQ(s.cursor(), std::make_pair(1, 1));
        EXPECT_TRUE(s.cursorVisible());
    }

    // "Error", the code, " at pgm-ctr:", the location, each number with its
    // sign place and trailing blank; light grey on black; the row ended
    // after the program, and the failure in words on standard error.
    // The location is read from the screen. Returns it.
    static std::string expectFailureReport(const PtySession& s, int row, int code) {
        const std::string head = "Error " + std::to_string(code) + "  at pgm-ctr: ";
        const std::string text = s.rowText(row);
        if (text.rfind(head, 0) != 0) {
            ADD_FAILURE() << "row " << row << " holds no report of code " << code << "\n" << s.screenText();
            return {};
        }
        const std::size_t end = text.find_first_not_of("0123456789", head.size());
        EXPECT_GT(end, head.size()) << "no location number\n" << s.screenText();
        const std::string location = text.substr(head.size(), end - head.size());
        const std::string report = head + location + " ";
        EXPECT_EQ(text, padded(report)) << s.screenText();
        EXPECT_EQ(s.cursor(), std::make_pair(row + 1, 1));
        EXPECT_EQ(s.capturedStderr().rfind("memoshift: error " + std::to_string(code) + " (", 0), 0u)
            << s.capturedStderr();
        EXPECT_NE(s.capturedStderr().find(" at step " + location), std::string::npos) << s.capturedStderr();
        for (int col = 1; col <= static_cast<int>(report.size()); ++col) {
            EXPECT_EQ(s.cell(row, col).fg, 7) << "col " << col;
            EXPECT_EQ(s.cell(row, col).bg, 0) << "col " << col;
        }
        return location;
    }

    // Runs the cases side by side and checks each one's output, source and end.
    void runCopies(const std::vector<CopyCase>& cases) {
        std::vector<std::unique_ptr<PtySession>> sessions;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const CopyCase& c = cases[i];
            const std::string sub = "case" + std::to_string(i);
            fs::create_directories(path(sub));
            writeFile(sub + "/" + SOURCE, c.source);
            if (c.hasExisting) writeFile(sub + "/" + OUTPUT, c.existing);
            sessions.push_back(startIn(sub));
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            const CopyCase& c = cases[i];
            runDialogue(*sessions[i], SOURCE, c.source.size(), c.mode, c.after, c.quantity);
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const CopyCase& c = cases[i];
            const std::string sub = "case" + std::to_string(i);
            expectClosedNormally(*sessions[i], c.name);
            const std::string got = readFile(sub + "/" + OUTPUT);
            EXPECT_TRUE(got == c.expected) << c.name << ": " << difference(got, c.expected);
            EXPECT_TRUE(readFile(sub + "/" + SOURCE) == c.source) << c.name << ": the source changed";
            EXPECT_EQ(std::distance(fs::directory_iterator(path(sub)), fs::directory_iterator()), 2)
                << c.name << ": only the source and NEWMEMO.DBT";
        }
    }
};

// ---------------------------------------------------------------------------
// The dialogue.

TEST_F(MemoshiftTest, RefusesEveryNameOfTheOutputFileWithABeep) {
    const std::string source = memo(6, 40);
    writeFile(SOURCE, source);
    auto s = start(MEMOSHIFT);
    expectText(*s, 10, ASK_NAME);
    int beeps = s->bellCount();

    // Each refusal beeps once and asks again at row 10, column 5, over the
    // old answer; nothing is opened, so no NEWMEMO.DBT appears.
    auto refused = [&](const std::string& name) {
        SCOPED_TRACE(name);
        answer(*s, name);
        ++beeps;
        if (!s->waitFor([&] { return s->bellCount() == beeps && s->cursor() == std::make_pair(10, 51); })) {
            ADD_FAILURE() << name << " was not refused; bells " << s->bellCount() << "\n" << s->screenText();
            return false;
        }
        EXPECT_EQ(s->rowText(10).substr(0, ASK_NAME.size()), ASK_NAME);
        for (const std::string& open : openFiles(s->pid())) {
            EXPECT_EQ(open.find(dir_.string()), std::string::npos) << open << " is open";
        }
        return true;
    };

    // No NEWMEMO.DBT yet: the name itself, in any letter case, with the
    // current directory in front, or as an absolute path.
    ASSERT_TRUE(refused("NEWMEMO.DBT"));
    ASSERT_TRUE(refused("./NEWMEMO.DBT"));
    ASSERT_TRUE(refused("newmemo.dbt"));
    EXPECT_EQ(s->rowText(10), padded(ASK_NAME + "newmemo.dbtBT")) << "the row is not cleared before the repeat";
    for (const std::string& name : {std::string("./newmemo.dbt"), std::string("NewMemo.Dbt"), path(OUTPUT).string(),
                                    (dir_ / "newmemo.dbt").string(), (dir_ / "." / OUTPUT).string()}) {
        ASSERT_TRUE(refused(name));
    }
    // A dangling link to it: opening the link would create NEWMEMO.DBT itself.
    fs::create_symlink(OUTPUT, path("LINK.DBT"));
    ASSERT_TRUE(refused("link.dbt"));
    EXPECT_FALSE(fs::exists(path(OUTPUT))) << "a refused name opens nothing";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

    // An existing NEWMEMO.DBT, reached by other names.
    const std::string earlier(3 * BLOCK + 7, 'E');
    writeFile(OUTPUT, earlier);
    fs::create_symlink(OUTPUT, path("ALIAS.DBT"));
    fs::create_hard_link(path(OUTPUT), path("HARD.DBT"));
    for (const std::string& name : {std::string("ALIAS.DBT"), std::string("alias.dbt"), std::string("HARD.DBT"),
                                    std::string("./newmemo.dbt"), path("ALIAS.DBT").string(), OUTPUT}) {
        ASSERT_TRUE(refused(name));
    }
    EXPECT_TRUE(readFile(OUTPUT) == earlier) << "NEWMEMO.DBT untouched by the refusals";

    // The real source is then taken, and the run goes on as usual.
    runDialogue(*s, SOURCE, source.size(), "Insert", "3", "1");
    expectClosedNormally(*s, "after the refusals");
    const std::string want = blocks(source, 0, 3) + zeros(1) + blocks(source, 4, 5) + tail(source);
    const std::string got = readFile(OUTPUT);
    EXPECT_TRUE(got == want) << difference(got, want);
    EXPECT_TRUE(readFile(SOURCE) == source);
    EXPECT_EQ(s->bellCount(), beeps) << "no beep but the refusals'";
}

TEST_F(MemoshiftTest, RefusesTheTargetOfADanglingOutputLink) {
    // NEWMEMO.DBT is a link to a file that does not exist yet: the output
    // would create TARGET.DBT, so that name is the output file too.
    fs::create_symlink("TARGET.DBT", path(OUTPUT));
    const std::string source = memo(2, 0);
    writeFile(SOURCE, source);
    auto s = start(MEMOSHIFT);
    expectText(*s, 10, ASK_NAME);
    answer(*s, "target.dbt");
    ASSERT_TRUE(s->waitFor([&] { return s->bellCount() == 1 && s->cursor() == std::make_pair(10, 51); }))
        << s->screenText();
    EXPECT_FALSE(fs::exists(path("TARGET.DBT"))) << "a refused name opens nothing";
    runDialogue(*s, SOURCE, source.size(), "I", "0", "1");
    expectClosedNormally(*s, "after the refusal");
    const std::string want = blocks(source, 0, 0) + zeros(1) + blocks(source, 1, 1);
    EXPECT_TRUE(readFile("TARGET.DBT") == want) << "the output went through the link";
}

TEST_F(MemoshiftTest, ModeQuestionComesBackUntilTheAnswerBeginsWithIOrD) {
    // 1000 bytes: one whole block and a tail.
    const std::string source = memo(1, 488);
    writeFile(SOURCE, source);
    auto s = start(MEMOSHIFT);
    answerAt(*s, 10, ASK_NAME, SOURCE);
    expectText(*s, 12, countRow(source.size()));
    EXPECT_EQ(s->rowText(12), padded("    This file contains 1 blocks ( 0 to 0 )"));
    expectText(*s, 14, ASK_MODE);
    const int modeEnd = static_cast<int>(ASK_MODE.size()) + 1;

    // A refused answer leaves the cursor behind it until the question is
    // written again: then the cursor is back behind "? ", the old answer
    // still on the row.
    answer(*s, "xyz");
    EXPECT_TRUE(s->waitFor([&] {
        return s->rowText(14) == padded(ASK_MODE + "xyz") && s->cursor() == std::make_pair(14, modeEnd);
    })) << s->screenText();
    // An empty answer: had it been taken, the next answer would land on row 16.
    answer(*s, "");
    answer(*s, "q");
    EXPECT_TRUE(s->waitFor([&] {
        return s->rowText(14) == padded(ASK_MODE + "qyz") && s->cursor() == std::make_pair(14, modeEnd);
    })) << s->screenText();
    EXPECT_EQ(s->rowText(16), padded(""));
    EXPECT_EQ(s->bellCount(), 0) << "no beep for a refused mode";

    answer(*s, "delete");
    expectText(*s, 16, ASK_AFTER);
    EXPECT_EQ(s->rowText(14), padded(ASK_MODE + "delete"));
    answer(*s, "0");
    answerAt(*s, 18, ASK_QUANTITY, "1");
    expectClosedNormally(*s, "delete after the repeats");
    // The gap takes the tail, the one piece behind block 0.
    const std::string want = blocks(source, 0, 0);
    const std::string got = readFile(OUTPUT);
    EXPECT_TRUE(got == want) << difference(got, want);
    EXPECT_TRUE(readFile(SOURCE) == source);
}

// ---------------------------------------------------------------------------
// The copy, case by case. Mode answers vary: any answer that begins with
// I, i, D or d is taken.

TEST_F(MemoshiftTest, CopiesWithBlocksInsertedOrDeletedInsideTheFile) {
    const std::string ten = memo(10, 100);  // blocks 0 to 9 and a 100-byte tail
    const std::string eight = memo(8, 0);   // no tail
    runCopies({
        {"insert 2 after 5", ten, "Insert", "5", "2", blocks(ten, 0, 5) + zeros(2) + blocks(ten, 6, 9) + tail(ten)},
        {"insert 1 after the last block", ten, "i", "9", "1", ten.substr(0, 10 * BLOCK) + zeros(1) + tail(ten)},
        {"delete 3 after 2", ten, "D2", "2", "3", blocks(ten, 0, 2) + blocks(ten, 6, 9) + tail(ten)},
        {"delete 4 after 5: the tail follows block 5", ten, "delete", "5", "4", blocks(ten, 0, 5) + tail(ten)},
        {"delete 5 after 5: the tail is dropped too", ten, "d", "5", "5", blocks(ten, 0, 5)},
        {"delete 6 after 5", ten, "D", "5", "6", blocks(ten, 0, 5)},
        {"no tail, delete 1 after 0", eight, "d", "0", "1", blocks(eight, 0, 0) + blocks(eight, 2, 7)},
        {"no tail, insert 3 after 7", eight, "I", "7", "3", eight + zeros(3)},
        {"typed quantity rounded half to even", ten, "I", "1", "2.5",
         blocks(ten, 0, 1) + zeros(2) + blocks(ten, 2, 9) + tail(ten)},
    });
}

TEST_F(MemoshiftTest, CopiesSourcesWithoutWholeBlocks) {
    const std::string hundred = memo(0, 100);
    const std::string short511 = memo(0, 511);
    runCopies({
        {"100 bytes, insert 2 after 0", hundred, "i", "0", "2", hundred + zeros(2)},
        {"empty, insert 1 after 0", "", "I", "0", "1", zeros(1)},
        {"511 bytes, delete 1 after 0", short511, "d", "0", "1", short511},
        {"511 bytes, insert 1 after -1", short511, "i", "-1", "1", zeros(1) + short511},
    });
}

TEST_F(MemoshiftTest, CopiesWithBlockNumbersAndQuantitiesOutsideTheFile) {
    const std::string ten = memo(10, 100);
    runCopies({
        {"fractional block number in an insert", ten, "i", "2.5", "1",
         blocks(ten, 0, 2) + zeros(1) + blocks(ten, 3, 9) + tail(ten)},
        {"fractional block number in a delete", ten, "d", "2.5", "3",
         blocks(ten, 0, 2) + blocks(ten, 6, 9) + tail(ten)},
        {"fractional block number past the last block", ten, "i", "9.5", "1", blocks(ten, 0, 9) + zeros(1) + tail(ten)},
        {"insert before block 0", ten, "i", "-1", "2", zeros(2) + ten},
        {"delete from block 0", ten, "d", "-1", "2", blocks(ten, 2, 9) + tail(ten)},
        {"insert after the end: zeros behind the tail", ten, "I", "12", "2", ten + zeros(2)},
        {"insert after block N", ten, "I", "10", "1", ten + zeros(1)},
        {"delete after the end", ten, "D", "10", "3", ten},
        {"delete far after the end", ten, "D", "20", "2", ten},
        {"insert 0", ten, "i", "5", "0", ten},
        {"insert -3", ten, "i", "5", "-3", ten},
        {"delete 0", ten, "d", "5", "0", ten},
        {"delete -2", ten, "d", "3", "-2", ten},
    });
}

TEST_F(MemoshiftTest, HugeBlockNumbersFinishInTheNormalTime) {
    const std::string ten = memo(10, 100);
    runCopies({
        {"insert 1 after 1E30", ten, "i", "1E30", "1", ten + zeros(1)},
        {"delete 1 after -1E30", ten, "d", "-1E30", "1", blocks(ten, 1, 9) + tail(ten)},
        {"insert 1 after -1E30", ten, "i", "-1E30", "1", zeros(1) + ten},
        {"delete 2 after 1E30", ten, "d", "1E30", "2", ten},
    });
}

TEST_F(MemoshiftTest, ExistingOutputHoldsOnlyWhatTheRunWrote) {
    const std::string ten = memo(10, 100);
    const std::string longer(20 * BLOCK + 33, '\xee');
    runCopies({
        // No empty write ends these copies: the fractional block number
        // before a tail, and a gap that runs past the end.
        withExisting({"fractional block number", ten, "i", "2.5", "1",
                      blocks(ten, 0, 2) + zeros(1) + blocks(ten, 3, 9) + tail(ten)},
                     longer),
        withExisting({"delete 6 after 5", ten, "d", "5", "6", blocks(ten, 0, 5)}, longer),
        withExisting({"ordinary delete", ten, "d", "1", "1", blocks(ten, 0, 1) + blocks(ten, 3, 9) + tail(ten)},
                     longer),
        withExisting(
            {"shorter file before", ten, "i", "0", "1", blocks(ten, 0, 0) + zeros(1) + blocks(ten, 1, 9) + tail(ten)},
            std::string(100, 'x')),
        withExisting({"empty source", "", "d", "0", "1", ""}, longer),
    });
}

// ---------------------------------------------------------------------------
// F1.

TEST_F(MemoshiftTest, F1BeforeTheCopyLeavesNewmemoAsFound) {
    const std::string ten = memo(10, 100);
    const std::string earlier(4 * BLOCK + 9, 'E');
    struct Case {
        const char* name;
        bool existing;
        int row;  // the question during whose answer F1 is pressed
    };
    const std::vector<Case> cases = {
        {"existing, at the quantity", true, 18},
        {"new, at the quantity", false, 18},
        {"existing, at the mode", true, 14},
    };
    std::vector<std::unique_ptr<PtySession>> sessions;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string sub = "case" + std::to_string(i);
        fs::create_directories(path(sub));
        writeFile(sub + "/" + SOURCE, ten);
        if (cases[i].existing) writeFile(sub + "/" + OUTPUT, earlier);
        sessions.push_back(startIn(sub));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        PtySession& s = *sessions[i];
        answerAt(s, 10, ASK_NAME, SOURCE);
        expectText(s, 12, countRow(ten.size()));
        const bool atMode = cases[i].row == 14;
        expectText(s, 14, ASK_MODE);
        if (!atMode) {
            answer(s, "i");
            answerAt(s, 16, ASK_AFTER, "3");
            expectText(s, 18, ASK_QUANTITY);
        }
        const std::string question = atMode ? ASK_MODE : ASK_QUANTITY;
        // F1 while the answer is typed shows nothing; it acts after Enter.
        s.type("2");
        expectText(s, cases[i].row, question + "2");
        s.type(F1);
        s.type("5");
        expectText(s, cases[i].row, question + "25");
        s.type("\r");
        expectText(s, 1, CLOSING);
        EXPECT_EQ(s.rowText(1), padded(CLOSING)) << s.screenText();
        expectRowColours(s, 1, 3, 1);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string sub = "case" + std::to_string(i);
        expectClosedNormally(*sessions[i], cases[i].name);
        ASSERT_TRUE(fs::exists(path(sub + "/" + OUTPUT))) << cases[i].name;
        const std::string want = cases[i].existing ? earlier : std::string();
        const std::string got = readFile(sub + "/" + OUTPUT);
        EXPECT_TRUE(got == want) << cases[i].name << ": " << difference(got, want);
        EXPECT_TRUE(readFile(sub + "/" + SOURCE) == ten) << cases[i].name;
    }
}

TEST_F(MemoshiftTest, F1DuringTheCopyLeavesWholePiecesInTheOutput) {
    // NEWMEMO.DBT is a FIFO that the test drains: the copy cannot run ahead of
    // the test, so F1 surely arrives while it is going on. The program acts
    // on F1 only between its copy requests, and a request into a full FIFO
    // waits for the test to read: the test reads on after F1, but slowly
    // enough that the copy could not end for many seconds (on a loaded
    // machine F1 may take a while to be read), and slowly enough that no
    // request ends within a few milliseconds (the copy makes its requests
    // larger when they do).
    const std::string source = memo(32768, 0);
    writeFile(SOURCE, source);
    ASSERT_EQ(::mkfifo(path("PIPE").c_str(), 0600), 0);
    fs::create_symlink("PIPE", path(OUTPUT));
    const int pipe = ::open(path("PIPE").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    std::string got;
    bool ended = false;
    // Reads what the pipe holds, up to `limit` bytes in all.
    const auto drain = [&](std::size_t limit) {
        char buf[65536];
        while (got.size() < limit) {
            const ssize_t n = ::read(pipe, buf, std::min(sizeof buf, limit - got.size()));
            if (n <= 0) {
                ended = ended || n == 0;  // every writer gone: the program closed its channels
                return;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
    };
    auto s = start(MEMOSHIFT);
    runDialogue(*s, SOURCE, source.size(), "I", "-1", "0");
    // The pipe is drained every few milliseconds, whether the screen changes
    // or not, up to limit() bytes in all.
    const auto drainUntil = [&](const std::function<bool()>& done, const std::function<std::size_t()>& limit,
                                int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            drain(limit());
            if (done()) return true;
            s->pump(5);
        }
        return false;
    };
    constexpr std::size_t FIRST = 65536;
    ASSERT_TRUE(drainUntil([&] { return got.size() >= FIRST; }, [&] { return FIRST; }, 5000)) << s->screenText();
    s->type(F1);
    // A mebibyte a second: the rest of the copy would take 16 seconds.
    constexpr double BYTES_PER_MS = 1024 * 1024 / 1000.0;
    const auto typed = Clock::now();
    const auto throttled = [&] {
        const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - typed).count();
        return FIRST + static_cast<std::size_t>(ms * BYTES_PER_MS);
    };
    // Longer than the whole copy at that rate: a copy that went on to its end
    // shows as such below.
    ASSERT_TRUE(drainUntil([&] { return ended; }, throttled, 30000)) << s->screenText();
    ::close(pipe);
    expectClosedNormally(*s, "after F1 during the copy");
    EXPECT_EQ(got.size() % BLOCK, 0u) << "a piece was cut";
    EXPECT_LT(got.size(), source.size()) << "the copy ran to its end";
    EXPECT_TRUE(got == source.substr(0, got.size())) << "the pieces are the source's, in order";
}

TEST_F(MemoshiftTest, F1DuringTheClosingPauseRunsTheFinishOnceMore) {
    const std::string ten = memo(10, 100);
    writeFile(SOURCE, ten);
    auto s = start(MEMOSHIFT);
    runDialogue(*s, SOURCE, ten.size(), "I", "4", "1");
    ASSERT_TRUE(s->waitFor([&] { return s->rowText(1) == padded(CLOSING); })) << s->screenText();
    const auto closingSeen = Clock::now();

    // Late in the first pause: without the second run the program would have
    // ended well within a second.
    s->pump(1200);
    ASSERT_FALSE(s->exitStatus().has_value()) << "ended before the 2-second pause was over";
    s->type(F1);
    // Past the end of the first pause, well inside the second.
    s->pump(static_cast<int>(
        2600 - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closingSeen).count()));
    EXPECT_FALSE(s->exitStatus().has_value()) << "F1 did not start the finish again";
    EXPECT_EQ(s->rowText(1), padded(CLOSING)) << s->screenText();
    expectRowColours(*s, 1, 3, 1);
    expectRowColours(*s, 25, 3, 1);

    expectClosedNormally(*s, "after the second finish");
    const std::string want = blocks(ten, 0, 4) + zeros(1) + blocks(ten, 5, 9) + tail(ten);
    const std::string got = readFile(OUTPUT);
    EXPECT_TRUE(got == want) << difference(got, want);
}

// ---------------------------------------------------------------------------
// Failure stops.

TEST_F(MemoshiftTest, QuantityOutOfRangeStopsWithCodeSixBeforeTheCopy) {
    const std::string ten = memo(10, 100);
    const std::string earlier(2 * BLOCK + 1, 'E');
    struct Case {
        const char* quantity;
        bool existing;
    };
    const std::vector<Case> cases = {{"40000", false}, {"40000", true}, {"32767.5", false}, {"-32769", true}};
    std::string firstLocation;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.quantity) + (c.existing ? ", NEWMEMO.DBT existing" : ", new NEWMEMO.DBT"));
        const std::string sub = "case" + std::to_string(i);
        fs::create_directories(path(sub));
        writeFile(sub + "/" + SOURCE, ten);
        if (c.existing) writeFile(sub + "/" + OUTPUT, earlier);
        auto s = startIn(sub);
        runDialogue(*s, SOURCE, ten.size(), "i", "3", c.quantity);
        expectExit(*s, 6);
        // The answer's row is ended, then the report starts on the row below.
        EXPECT_EQ(s->rowText(18), padded(ASK_QUANTITY + c.quantity));
        const std::string location = expectFailureReport(*s, 20, 6);
        if (i == 0) firstLocation = location;
        EXPECT_EQ(location, firstLocation) << "the same step gives the same location";
        EXPECT_EQ(s->rowText(19), padded(""));
        EXPECT_EQ(s->rowText(21), padded(""));
        ASSERT_TRUE(fs::exists(path(sub + "/" + OUTPUT)));
        EXPECT_TRUE(readFile(sub + "/" + OUTPUT) == (c.existing ? earlier : std::string()));
        EXPECT_TRUE(readFile(sub + "/" + SOURCE) == ten);
    }
}

// A source that may only be read is copied as any other; a NEWMEMO.DBT that
// may only be read stops the program at its opening, before anything is copied.
TEST_F(MemoshiftTest, ASourceWithoutWritePermissionIsCopiedButSuchAnOutputStopsWithCode75) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // reachable for the ordinary user
    const auto prefix = ordinaryUserPrefix(dir_.string());
    if (!prefix) GTEST_SKIP() << NO_ORDINARY_USER;
    const std::string ten = memo(10, 100);
    const std::string earlier(BLOCK, 'E');
    for (const bool outputReadOnly : {false, true}) {
        SCOPED_TRACE(outputReadOnly ? "NEWMEMO.DBT read-only" : "the source read-only");
        const std::string sub = outputReadOnly ? "output" : "source";
        fs::create_directories(path(sub));
        ASSERT_EQ(::chmod(path(sub).c_str(), 0777), 0);  // the ordinary user creates NEWMEMO.DBT here
        writeFile(sub + "/" + SOURCE, ten);
        ASSERT_EQ(::chmod(path(sub + "/" + SOURCE).c_str(), 0444), 0);
        if (outputReadOnly) {
            writeFile(sub + "/" + OUTPUT, earlier);
            ASSERT_EQ(::chmod(path(sub + "/" + OUTPUT).c_str(), 0444), 0);
        }
        PtySession::Options opts;
        opts.cwd = path(sub).string();
        opts.captureStderr = true;
        std::vector<std::string> argv = *prefix;
        argv.push_back(reachableProgram(MEMOSHIFT));
        PtySession s(argv, opts);
        if (outputReadOnly) {
            answerAt(s, 10, ASK_NAME, SOURCE);
            expectExit(s, 75);
            EXPECT_EQ(expectFailureReport(s, 12, 75), "250") << "at the opening of NEWMEMO.DBT";
            EXPECT_TRUE(readFile(sub + "/" + OUTPUT) == earlier);
        } else {
            runDialogue(s, SOURCE, ten.size(), "i", "5", "2");
            expectClosedNormally(s, "read-only source");
            EXPECT_TRUE(readFile(sub + "/" + OUTPUT) == blocks(ten, 0, 5) + zeros(2) + blocks(ten, 6, 9) + tail(ten));
        }
        EXPECT_TRUE(readFile(sub + "/" + SOURCE) == ten);
    }
}

TEST_F(MemoshiftTest, ASourceOnAReadOnlyMountIsCopied) {
    fs::create_directories(path("disk"));
    const std::string ten = memo(10, 100);
    writeFile("disk/" + SOURCE, ten);
    const auto prefix = readOnlyDirectoryPrefix(dir_.string(), "disk");
    if (!prefix) GTEST_SKIP() << "no private read-only mount allowed here";
    PtySession::Options opts;
    opts.cwd = dir_.string();
    std::vector<std::string> argv = *prefix;
    argv.push_back(MEMOSHIFT);
    PtySession s(argv, opts);
    runDialogue(s, "disk/" + SOURCE, ten.size(), "d", "2", "3");
    expectClosedNormally(s, "source on a read-only mount");
    EXPECT_TRUE(readFile(OUTPUT) == blocks(ten, 0, 2) + blocks(ten, 6, 9) + tail(ten));
    EXPECT_TRUE(readFile("disk/" + SOURCE) == ten);
}

TEST_F(MemoshiftTest, FullDiskStopsWithCode61DuringTheCopy) {
    const std::string ten = memo(10, 100);
    writeFile(SOURCE, ten);
    fs::create_symlink("/dev/full", path(OUTPUT));
    auto s = start(MEMOSHIFT);
    runDialogue(*s, SOURCE, ten.size(), "i", "5", "2");
    expectExit(*s, 61);
    // The processing row stays, blinking red on blue; the report comes below
    // the row it ended.
    EXPECT_EQ(s->rowText(20), padded(PROCESSING)) << s->screenText();
    for (int col = 5; col <= static_cast<int>(PROCESSING.size()); ++col) {
        const CellInfo c = s->cell(20, col);
        EXPECT_EQ(c.fg, 4) << "col " << col;
        EXPECT_EQ(c.bg, 1) << "col " << col;
        EXPECT_TRUE(c.blink) << "col " << col;
    }
    EXPECT_EQ(s->rowText(21), padded(""));
    expectFailureReport(*s, 22, 61);
    EXPECT_TRUE(fs::is_symlink(path(OUTPUT)));
    EXPECT_TRUE(readFile(SOURCE) == ten);
}

// A failing read and a failing write of the same copy stop at different
// steps. Reads fail on /proc/self/mem, whose first pages are never mapped
// (an input/output error, 57); writes on /dev/full, or at the file size
// limit behind the blocks the trailing copy has written (61).
TEST_F(MemoshiftTest, AFailingReadAndAFailingWriteOfEachCopyReportTheirOwnStep) {
    const std::string ten = memo(10, 100);
    // Insert 2 after block 2: the limit lets the leading copy, the zeros and
    // the trailing copy's first block in, not its second.
    constexpr int trailingLimit = (3 + 2 + 1) * BLOCK;
    struct Case {
        const char* what;
        std::vector<std::string> prefix;
        std::string source;  // "" for MEMO.DBT holding ten blocks
        bool fullOutput;     // NEWMEMO.DBT a link to /dev/full
        const char* after;
        const char* quantity;
        int code;
        const char* location;
        std::string output;  // NEWMEMO.DBT afterwards, unless it is /dev/full
    };
    const Case cases[] = {
        {"a read in the leading copy", {}, "/proc/self/mem", false, "0", "1", 57, "520", ""},
        {"a write in the leading copy", {}, "", true, "5", "2", 61, "525", ""},
        {"a read in the trailing copy", {}, "/proc/self/mem", false, "-1", "1", 57, "590", zeros(1)},
        {"a write in the trailing copy",
         {"prlimit", "--fsize=" + std::to_string(trailingLimit)},
         "",
         false,
         "2",
         "2",
         61,
         "595",
         (blocks(ten, 0, 2) + zeros(2) + blocks(ten, 3, 9) + tail(ten)).substr(0, trailingLimit)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string sub = "case" + std::to_string(i);
        fs::create_directories(path(sub));
        writeFile(sub + "/" + SOURCE, ten);
        if (c.fullOutput) fs::create_symlink("/dev/full", path(sub + "/" + OUTPUT));
        PtySession::Options opts;
        opts.cwd = path(sub).string();
        opts.captureStderr = true;
        std::vector<std::string> argv = c.prefix;
        argv.push_back(MEMOSHIFT);
        PtySession s(argv, opts);
        const std::string name = c.source.empty() ? SOURCE : c.source;
        runDialogue(s, name, c.source.empty() ? ten.size() : 0, "i", c.after, c.quantity);
        expectExit(s, c.code);
        EXPECT_EQ(expectFailureReport(s, 22, c.code), c.location);
        // The failure names the side that failed.
        const std::string failed = c.code == 57 ? name : OUTPUT;
        EXPECT_NE(s.capturedStderr().find(" at step " + std::string(c.location) + ": " + failed + "\n"),
                  std::string::npos)
            << s.capturedStderr();
        if (c.fullOutput) {
            EXPECT_TRUE(fs::is_symlink(path(sub + "/" + OUTPUT)));
        } else {
            const std::string got = readFile(sub + "/" + OUTPUT);
            EXPECT_TRUE(got == c.output) << difference(got, c.output);
        }
        EXPECT_TRUE(readFile(sub + "/" + SOURCE) == ten);
    }
}

}  // namespace
}  // namespace memokit::test
