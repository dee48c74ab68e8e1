// memoscan end to end: the dialogue with its repeats, the block display,
// cleansing checked byte for byte in the file, printing, and the ends.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/program_fixture.h"
#include "e2e/restricted_run.h"
#include "support/memo_patterns.h"
#include "support/test_support.h"

namespace memokit::test {
namespace {

constexpr int BLOCK = 512;
const std::string EOM(1, '\x1a');

class MemoscanTest : public ProgramTest {
protected:
    // Answers the whole dialogue; waits for each question first.
    void runDialogue(PtySession& s, const std::string& name, const std::string& start, const std::string& finish,
                     const std::string& erase, const std::string& print) {
        expectText(s, 10, "Enter filename with extension (filename.dbt)? ");
        answer(s, name);
        expectText(s, 14, "Enter block start number (dec.)? ");
        answer(s, start);
        expectText(s, 16, "Enter block finish number (dec.)? ");
        answer(s, finish);
        expectText(s, 18, "Do you want to erase garbage data from the file? ");
        answer(s, erase);
        expectText(s, 20, "Do you want the file printed (Y/N)? ");
        answer(s, print);
    }

    // memoscan behind the words of a restricted run.
    std::unique_ptr<PtySession> startBehind(std::vector<std::string> prefix) {
        PtySession::Options opts;
        opts.cwd = dir_.string();
        prefix.push_back(reachableProgram(MEMOSCAN));
        return std::make_unique<PtySession>(std::move(prefix), opts);
    }

    // A file that may only be read, run behind `prefix`: with erase N it is
    // shown in full; with erase Y the first write of the cleansing stops
    // the program with `code`. The file never changes.
    void expectReadOnlyRuns(const std::vector<std::string>& prefix, const std::string& stored, const std::string& typed,
                            int code);
};

// The same in printer bytes: the end byte goes out as 175.
std::string printed(const std::string& bytes) {
    std::string s;
    for (unsigned char b : bytes)
        s += b == 26 ? '\xaf' : (b >= 32 && b <= 126) ? static_cast<char>(b) : ' ';
    return s;
}

// Splits displayed text (UTF-8, one cell per character) into rows of 80 cells.
std::vector<std::string> rowsOf(const std::string& text) {
    std::vector<std::string> rows(1);
    int cells = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (cells == 80) {
            rows.emplace_back();
            cells = 0;
        }
        rows.back() += text[i];
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
            continue;  // a lead byte: the cell ends with its continuation
        }
        ++cells;
    }
    return rows;
}

int rowWith(const PtySession& s, const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
        if (s.rowText(row).find(text) != std::string::npos) return row;
    }
    return 0;
}

// The highest block number in a header on the screen; -1 where none shows.
double lastBlockShown(const PtySession& s) {
    constexpr std::string_view HEADER = "======>";
    double last = -1;
    for (int r = 1; r <= 25; ++r) {
        const std::string row = s.rowText(r);
        for (auto at = row.find(HEADER); at != std::string::npos; at = row.find(HEADER, at + 1))
            last = std::max(last, std::strtod(row.c_str() + at + HEADER.size(), nullptr));
    }
    return last;
}

void MemoscanTest::expectReadOnlyRuns(const std::vector<std::string>& prefix, const std::string& stored,
                                      const std::string& typed, int code) {
    const std::string memoBlock = block("A kept memo" + EOM + junk(400, 5), 'q');
    const std::string file = block("h", '\0') + memoBlock;
    writeFile(stored, file);
    ASSERT_EQ(::chmod(path(stored).c_str(), 0444), 0);
    {
        SCOPED_TRACE("erase N");
        auto s = startBehind(prefix);
        runDialogue(*s, typed, "1", "1", "n", "n");
        expectExit(*s, 0);
        const int header = rowWith(*s, "======> 1 ");
        ASSERT_GT(header, 0) << s->screenText();
        const std::vector<std::string> rows = rowsOf(displayed(memoBlock));
        ASSERT_EQ(rows.size(), 7u);
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(s->rowText(header + 1 + r), r < 6 ? rows[r] : padded(rows[r])) << "display row " << r;
    }
    {
        SCOPED_TRACE("erase Y");
        auto s = startBehind(prefix);
        runDialogue(*s, typed, "1", "1", "y", "n");
        expectExit(*s, code);
        // At the write of the end marks, the cleansing's first write.
        EXPECT_GT(rowWith(*s, "Error " + std::to_string(code) + "  at pgm-ctr: 730 "), 0) << s->screenText();
    }
    EXPECT_EQ(readFile(stored), file);
}

TEST_F(MemoscanTest, AFileWithoutWritePermissionIsShownAndItsCleansingStopsWithCode75) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // reachable for the ordinary user
    const auto prefix = ordinaryUserPrefix(dir_.string());
    if (!prefix) GTEST_SKIP() << NO_ORDINARY_USER;
    expectReadOnlyRuns(*prefix, "RO.DBT", "ro.dbt", 75);
}

TEST_F(MemoscanTest, AFileOnAReadOnlyMountIsShownAndItsCleansingStopsWithCode70) {
    std::filesystem::create_directory(path("disk"));
    const auto prefix = readOnlyDirectoryPrefix(dir_.string(), "disk");
    if (!prefix) GTEST_SKIP() << "no private read-only mount allowed here";
    expectReadOnlyRuns(*prefix, "disk/MEMO.DBT", "disk/memo.dbt", 70);
}

TEST_F(MemoscanTest, DialogueRepeatsRefusedNumbersInPlace) {
    writeFile("MEMO.DBT", std::string(6144, 'a'));
    auto s = start(MEMOSCAN);
    expectText(*s, 10, "Enter filename with extension (filename.dbt)? ");
    answer(*s, "memo.dbt");  // letter case does not matter
    expectText(*s, 12, "    This file contains 12 blocks ( 0 to 11 )");
    EXPECT_EQ(s->rowText(12), padded("    This file contains 12 blocks ( 0 to 11 )"));

    // A refused start shows the range line again below the answer, then the
    // question again at row 14, written over the old one.
    answer(*s, "-1");
    expectText(*s, 15, "blocks ( 0 to 11 )");
    EXPECT_EQ(s->rowText(15), padded("blocks ( 0 to 11 )"));
    for (const char* refused : {"12", "11.5"}) {  // above the last block
        answer(*s, refused);
        EXPECT_TRUE(s->waitFor([&] {
            return s->rowText(14) == padded(std::string("    Enter block start number (dec.)? ") + refused) &&
                   s->cursor() == std::make_pair(14, 38);
        })) << refused
            << "\n"
            << s->screenText();
    }
    // Characters of a longer old answer stay behind a shorter new one.
    answer(*s, "-9");
    expectText(*s, 14, "? -9.5");
    answer(*s, "2");
    expectText(*s, 16, "Enter block finish number (dec.)? ");

    // A refused finish asks again at row 16 with no range line.
    for (const char* refused : {"1", "12"}) {  // below the start, above the last block
        answer(*s, refused);
        EXPECT_TRUE(s->waitFor([&] {
            return s->rowText(16) == padded(std::string("    Enter block finish number (dec.)? ") + refused) &&
                   s->cursor() == std::make_pair(16, 39);
        })) << refused
            << "\n"
            << s->screenText();
        EXPECT_EQ(s->rowText(17), padded(""));
    }
    answer(*s, "3");
    expectText(*s, 18, "Do you want to erase garbage data from the file? ");
    answer(*s, "n");
    expectText(*s, 20, "Do you want the file printed (Y/N)? ");
    answer(*s, "n");
    expectExit(*s, 0);

    // The last block stays on the screen in cyan on blue, the cursor below it.
    const int header = rowWith(*s, "======> 3 ");
    ASSERT_GT(header, 0) << s->screenText();
    EXPECT_EQ(s->rowText(header), padded("======> 3 "));
    for (int r = 1; r <= 6; ++r)
        EXPECT_EQ(s->rowText(header + r), std::string(80, 'a'));
    EXPECT_EQ(s->rowText(header + 7), padded(std::string(32, 'a')));
    EXPECT_EQ(s->rowText(header + 8), padded(""));
    EXPECT_EQ(s->rowText(header - 9), padded("======> 2 "));
    EXPECT_EQ(s->cursor(), std::make_pair(header + 9, 1));
    for (int row = 1; row <= 25; ++row)
        expectRowColours(*s, row, 3, 1);
}

// The highest block a range may reach, for the start and for the finish:
// the answer just above it is asked again, the limit itself is taken.
TEST_F(MemoscanTest, TheRangeReachesTheLastBlockAndNoFurther) {
    const struct {
        const char* what;
        std::uintmax_t length;
        const char* countRow;
        const char* tooHigh;
        const char* limit;
        const char* shown;
    } cases[] = {
        // 6200 bytes: 12 blocks shown, but a range may reach 11.109375.
        {"a fraction within the tail", 6200, "12 blocks ( 0 to 11 )", "11.2", "11.1", "======> 11.10000038146973 "},
        // Above 2^24 bytes a single-precision length would round up to the
        // next block and offer a block the file does not hold.
        {"only whole blocks above 2^24 bytes", 16777727, "32768 blocks ( 0 to 32767 )", "32768", "32767",
         "======> 32767 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("T.DBT", "");
        std::filesystem::resize_file(path("T.DBT"), c.length);
        auto s = start(MEMOSCAN);
        expectText(*s, 10, "Enter filename with extension (filename.dbt)? ");
        answer(*s, "T.DBT");
        expectText(*s, 12, std::string("    This file contains ") + c.countRow);
        answer(*s, c.tooHigh);
        expectText(*s, 15, c.countRow + std::string(c.countRow).find("blocks"));
        answer(*s, c.limit);
        expectText(*s, 16, "Enter block finish number (dec.)? ");
        answer(*s, c.tooHigh);
        // Asked again at the same place, the refused answer still standing.
        EXPECT_TRUE(s->waitFor([&] {
            return s->rowText(16).find(std::string("? ") + c.tooHigh) != std::string::npos &&
                   s->cursor() == std::make_pair(16, 39);
        })) << s->screenText();
        answer(*s, c.limit);
        expectText(*s, 18, "Do you want to erase garbage data from the file? ");
        answer(*s, "n");
        answer(*s, "n");
        expectExit(*s, 0);
        EXPECT_GT(rowWith(*s, c.shown), 0) << s->screenText();
    }
}

TEST_F(MemoscanTest, DisplayLineMapsEveryByte) {
    std::string bytes;
    for (int v = 0; v < 256; ++v)
        bytes += static_cast<char>(v);
    bytes += "Plain text" + EOM + EOM + junk(BLOCK - 256 - 12, 3);
    writeFile("MAP.DBT", block("header", '\0') + bytes);
    auto s = start(MEMOSCAN);
    runDialogue(*s, "MAP.DBT", "1", "1", "n", "n");
    expectExit(*s, 0);
    const int header = rowWith(*s, "======> 1 ");
    ASSERT_GT(header, 0) << s->screenText();
    const std::vector<std::string> rows = rowsOf(displayed(bytes));
    ASSERT_EQ(rows.size(), 7u);
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(s->rowText(header + 1 + r), r < 6 ? rows[r] : padded(rows[r])) << "display row " << r;
    }
}

TEST_F(MemoscanTest, CleansingInPlace) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const std::string memo = "Text of a memo";
    const std::vector<Case> cases = {
        {"end byte at 100", block(std::string(100, 'x') + EOM + junk(411, 1), 'q'),
         block(std::string(100, 'x') + EOM + EOM, '\0')},
        {"end byte at 510", block(std::string(510, 'y') + EOM + "g", 'q'),
         block(std::string(510, 'y') + EOM + EOM, 'q')},
        {"end byte at 511: no room behind it", block(std::string(511, 'z') + EOM, 'q'),
         block(std::string(511, 'z') + EOM, 'q')},
        {"no end byte", block(junk(512, 2), 'q'), block(junk(512, 2), 'q')},
        {"only the first end byte counts", block(memo + EOM + "rest" + EOM + junk(300, 4), 'w'),
         block(memo + EOM + EOM, '\0')},
        {"end byte at 0", block(EOM + junk(511, 5), 'q'), block(EOM + EOM, '\0')},
    };
    // Block 0 is the header: an end byte among its first bytes must never
    // start a cleansing, or the next-free-block number would change.
    const std::string header = block(std::string("\x07\x00\x1a\x00", 4) + junk(100, 6) + EOM + junk(200, 7), 'h');
    std::string file = header;
    std::string expected = header;
    for (const Case& c : cases) {
        file += c.before;
        expected += c.after;
    }
    file += "tail" + EOM + "tail";
    expected += "tail" + EOM + "tail";
    writeFile("MEMO.DBT", file);
    auto s = start(MEMOSCAN);
    runDialogue(*s, "MEMO.DBT", "0", std::to_string(cases.size()), "yes", "n");
    expectExit(*s, 0);
    const std::string got = readFile("MEMO.DBT");
    ASSERT_EQ(got.size(), file.size());
    EXPECT_EQ(got.substr(0, BLOCK), header) << "the header block changed";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got.substr((i + 1) * BLOCK, BLOCK), cases[i].after) << cases[i].what;
    }
    EXPECT_EQ(got, expected);
}

TEST_F(MemoscanTest, CleansedBlockShowsTwoEndMarksThenBlanks) {
    const std::string before = block(std::string(100, 'x') + EOM + junk(411, 1), 'q');
    writeFile("MEMO.DBT", block("h", '\0') + before);
    auto s = start(MEMOSCAN);
    runDialogue(*s, "MEMO.DBT", "1", "1", "Y", "N");
    expectExit(*s, 0);
    const int header = rowWith(*s, "======> 1 ");
    ASSERT_GT(header, 0) << s->screenText();
    EXPECT_EQ(s->rowText(header + 1), std::string(80, 'x'));
    EXPECT_EQ(s->rowText(header + 2), std::string(20, 'x') + "\xc2\xbb\xc2\xbb" + std::string(58, ' '));
    for (int r = 3; r <= 7; ++r)
        EXPECT_EQ(s->rowText(header + r), padded(""));
}

TEST_F(MemoscanTest, AnswersOtherThanYesNeverWrite) {
    for (const char* answerText : {"n", "", "x", "No", "\"\"y"}) {
        const std::string file = block("h", '\0') + block("memo" + EOM + junk(400, 9), 'q');
        writeFile("MEMO.DBT", file);
        auto s = start(MEMOSCAN);
        runDialogue(*s, "MEMO.DBT", "0", "1", answerText, "n");
        expectExit(*s, 0);
        EXPECT_EQ(readFile("MEMO.DBT"), file) << "erase answer \"" << answerText << "\"";
    }
}

TEST_F(MemoscanTest, FractionalBlocksCleanseWithinTheirWindowButNeverTheHeader) {
    // Block 0.5 reads bytes 256-767: its start lies in the header, so nothing
    // is written. Block 1.5 reads bytes 768-1279 and is cleansed there.
    std::string file = block("h", 'h') + block(std::string(300, 'a') + EOM + junk(211, 2), 'q') +
                       block(std::string(100, 'c') + EOM + junk(411, 3), 'q');
    writeFile("MEMO.DBT", file);
    std::string expected = file;
    const std::size_t end = 512 + 300;  // first end byte of window 1.5 is at file offset 812
    expected[end + 1] = 26;
    for (std::size_t i = end + 2; i < 768 + 512; ++i)
        expected[i] = 0;
    auto s = start(MEMOSCAN);
    runDialogue(*s, "MEMO.DBT", "0.5", "1.5", "y", "n");
    expectExit(*s, 0);
    EXPECT_EQ(readFile("MEMO.DBT"), expected);
    EXPECT_GT(rowWith(*s, "======> .5 "), 0) << s->screenText();
    EXPECT_GT(rowWith(*s, "======> 1.5 "), 0) << s->screenText();
}

TEST_F(MemoscanTest, PrintsTwoBlocksByteForByte) {
    const std::string b1 = block("First memo" + EOM + EOM, ' ');
    const std::string b2 = block(junk(512, 8), 'q');
    writeFile("MEMO.DBT", block("h", '\0') + b1 + b2);
    writeFile("printer.out", "");
    auto s = start(MEMOSCAN, {"MEMOKIT_PRINTER=" + path("printer.out").string()});
    runDialogue(*s, "MEMO.DBT", "1", "2", "n", "y");
    expectExit(*s, 0);
    std::string expected;
    for (auto [number, bytes] : {std::pair{1, b1}, std::pair{2, b2}}) {
        expected += "======> " + std::to_string(number) + " \r\n";
        const std::string line = printed(bytes);
        for (int r = 0; r < 6; ++r)
            expected += line.substr(static_cast<std::size_t>(r) * 80, 80) + "\r\n";
        expected += line.substr(480) + "\r\n\r\n";
    }
    EXPECT_EQ(readFile("printer.out"), expected);
}

TEST_F(MemoscanTest, PrintQueueThatRefusesTheJobStopsWithCode24) {
    // An lp that takes the job and then fails, as with no default printer.
    std::filesystem::create_directory(path("bin"));
    writeFile("bin/lp",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\n"
              "cat > \"$(dirname \"$0\")/job\"\necho 'lp: Error - no default destination' >&2\n"
              "echo ' try lpstat -d ' >&2\nexit 1\n");
    std::filesystem::permissions(path("bin/lp"), std::filesystem::perms::owner_all);
    writeFile("MEMO.DBT", block("h", '\0') + block("memo" + EOM, ' '));
    auto s = start(MEMOSCAN, {"PATH=" + path("bin").string() + ":/usr/bin:/bin", "MEMOKIT_PRINTER"});
    runDialogue(*s, "MEMO.DBT", "1", "1", "n", "y");
    expectExit(*s, 24);
    const int report = rowWith(*s, "Error 24  at pgm-ctr:");
    ASSERT_GT(report, 0) << s->screenText();
    EXPECT_EQ(s->cursor(), std::make_pair(report + 1, 1));
    // What lp said, after the failure in words.
    EXPECT_EQ(s->capturedStderr(),
              "memoscan: error 24 (printer not reachable) at step 445: "
              "lp: Error - no default destination; try lpstat -d\n");
    // The job itself reached the queue in full, the end mark as UTF-8.
    EXPECT_EQ(readFile("bin/job").substr(0, 12), "======> 1 \r\n");
    EXPECT_NE(readFile("bin/job").find("memo\xc2\xbb"), std::string::npos);
    // The queue lists the job under the program and the file as typed.
    EXPECT_EQ(readFile("bin/arguments"), "-t\nmemoscan: MEMO.DBT\n");
}

// A printer that takes nothing (a FIFO nobody reads, an lp that reads
// nothing): F1 acts within half a second while the program waits on it, and
// left alone it is a printer that cannot be reached (24).
TEST_F(MemoscanTest, APrinterThatTakesNothingLetsF1ActAndTimesOutWith24) {
    std::string file = block("h", '\0');
    for (int b = 1; b < 200; ++b)  // far more than a FIFO holds
        file += block("memo" + EOM, 'q');
    writeFile("MEMO.DBT", file);
    ASSERT_EQ(::mkfifo(path("PRINTER").c_str(), 0600), 0);
    const int reader = ::open(path("PRINTER").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::filesystem::create_directory(path("bin"));
    writeFile("bin/lp", "#!/bin/sh\nexec sleep 600\n");
    std::filesystem::permissions(path("bin/lp"), std::filesystem::perms::owner_all);
    const std::vector<std::string> printers[] = {
        {"MEMOKIT_PRINTER=" + path("PRINTER").string()},
        {"PATH=" + path("bin").string() + ":/usr/bin:/bin", "MEMOKIT_PRINTER"},
    };
    for (const auto& env : printers) {
        SCOPED_TRACE(env.front());
        auto s = start(MEMOSCAN, env);
        runDialogue(*s, "MEMO.DBT", "1", "199", "n", "y");
        s->pump(500);  // the printer has taken all it takes
        ASSERT_FALSE(s->exitStatus().has_value()) << s->screenText();
        const auto pressed = std::chrono::steady_clock::now();
        s->type(F1);
        expectText(*s, 1, "CLOSING OPEN FILES.....", 1000);
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(700));
        expectExit(*s, 0);
    }
    auto s = start(MEMOSCAN, printers[0]);
    runDialogue(*s, "MEMO.DBT", "1", "199", "n", "y");
    expectExit(*s, 24, 20000);
    EXPECT_GT(rowWith(*s, "Error 24  at pgm-ctr:"), 0) << s->screenText();
    ::close(reader);
}

// A printer path that leads to the memo file itself would append the
// listing to it: the printer cannot be reached, and the file stays as it was.
TEST_F(MemoscanTest, APrinterThatIsTheMemoFileIsNotReachable) {
    const std::string memo = block("h", '\0') + block("memo" + EOM, ' ');
    writeFile("MEMO.DBT", memo);
    std::filesystem::create_symlink("MEMO.DBT", path("printer-link"));
    auto s = start(MEMOSCAN, {"MEMOKIT_PRINTER=" + path("printer-link").string()});
    runDialogue(*s, "memo.dbt", "1", "1", "n", "y");
    expectExit(*s, 24);
    EXPECT_GT(rowWith(*s, "Error 24  at pgm-ctr:"), 0) << s->screenText();
    EXPECT_NE(s->capturedStderr().find("MEMOKIT_PRINTER=" + path("printer-link").string() +
                                       " is the memo file being read: the listing would be written into it\n"),
              std::string::npos)
        << s->capturedStderr();
    EXPECT_TRUE(readFile("MEMO.DBT") == memo) << "the memo file changed";
}

TEST_F(MemoscanTest, APrinterFileThatDoesNotExistYetIsCreatedButANameUnderDevIsNot) {
    const std::string memoBlock = block("memo" + EOM, ' ');
    writeFile("MEMO.DBT", block("h", '\0') + memoBlock);
    {
        auto s = start(MEMOSCAN, {"MEMOKIT_PRINTER=" + path("listing.txt").string()});
        runDialogue(*s, "MEMO.DBT", "1", "1", "n", "y");
        expectExit(*s, 0);
        const std::string listing = readFile("listing.txt");
        EXPECT_EQ(listing.substr(0, 12), "======> 1 \r\n");
        EXPECT_EQ(listing.substr(12, 80), printed(memoBlock).substr(0, 80));
    }
    {
        const std::string absent = "/dev/memokit-absent-" + std::to_string(::getpid());
        auto s = start(MEMOSCAN, {"MEMOKIT_PRINTER=" + absent});
        runDialogue(*s, "MEMO.DBT", "1", "1", "n", "y");
        expectExit(*s, 24);
        EXPECT_GT(rowWith(*s, "Error 24  at pgm-ctr:"), 0) << s->screenText();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(absent)));
    }
}

TEST_F(MemoscanTest, MissingFileIsCreatedEmptyAndNoStartPasses) {
    auto s = start(MEMOSCAN);
    expectText(*s, 10, "Enter filename with extension (filename.dbt)? ");
    answer(*s, "new.dbt");
    expectText(*s, 12, "This file contains 0 blocks ( 0 to-1 )");
    for (const char* start : {"0", "-1", "0.5"}) {
        answer(*s, start);
        ASSERT_TRUE(s->waitFor([&] {
            return s->rowText(14) == padded(std::string("    Enter block start number (dec.)? ") + start) &&
                   s->cursor() == std::make_pair(14, 38);
        })) << start
            << "\n"
            << s->screenText();
    }
    EXPECT_TRUE(std::filesystem::exists(path("NEW.DBT")));
    EXPECT_FALSE(std::filesystem::exists(path("new.dbt")));
    s->type(F1);
    answer(*s, "0");
    expectText(*s, 1, "CLOSING OPEN FILES.....");
    expectExit(*s, 0);
    expectBlankWhiteOnBlack(*s);
}

// Ctrl-J is one of the ignored control codes: only Enter ends the answer.
TEST_F(MemoscanTest, OnlyEnterEndsTheFileName) {
    writeFile("MEMO.DBT", std::string(3 * 512, 'a'));
    auto s = start(MEMOSCAN);
    expectText(*s, 10, "Enter filename with extension (filename.dbt)? ");
    s->type("me\nmo.dbt\r");
    expectText(*s, 12, "This file contains 3 blocks ( 0 to 2 )");
    EXPECT_FALSE(std::filesystem::exists(path("ME")));
    s->type(F1);
    answer(*s, "0");
    expectExit(*s, 0);
}

TEST_F(MemoscanTest, DeviceNameStopsAtTheLengthQuery) {
    auto s = start(MEMOSCAN);
    expectText(*s, 10, "Enter filename with extension (filename.dbt)? ");
    answer(*s, "lpt1:");
    expectExit(*s, 5);
    EXPECT_GT(rowWith(*s, "Error 5  at pgm-ctr:"), 0) << s->screenText();
}

TEST_F(MemoscanTest, F1DuringALongScanLeavesWholeBlocksCleansed) {
    // A sparse file of 1 GiB: far more blocks than can pass before F1 arrives,
    // with a memo and its garbage in every 8192nd block and zeros elsewhere.
    constexpr std::int64_t blocks = 2 * 1024 * 1024;
    constexpr std::int64_t spacing = 8192;
    const std::string garbage = block("memo text" + EOM + junk(300, 1), 'g');
    const std::string clean = block("memo text" + EOM + EOM, '\0');
    {
        std::ofstream out(path("BIG.DBT"), std::ios::binary);
        for (std::int64_t b = 1; b < blocks; b += spacing) {
            out.seekp(b * BLOCK);
            out << garbage;
        }
    }
    std::filesystem::resize_file(path("BIG.DBT"), blocks * BLOCK);
    auto s = start(MEMOSCAN);
    runDialogue(*s, "BIG.DBT", "0", std::to_string(blocks - 1), "y", "");
    // F1 once a frame shows a block past the first memo, so that one at
    // least is cleansed, and while the terminal takes nothing: the scan then
    // stops at its next frame, however long a loaded machine takes to read
    // F1, and goes on only once the program has read it (and had a moment
    // more to take it as F1).
    ASSERT_TRUE(s->waitFor([&] { return lastBlockShown(*s) > 1; })) << s->screenText();
    s->holdOutput();
    const long long keysRead = s->bytesReadBesideTheMainThread();
    s->typeUnread(F1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s->bytesReadBesideTheMainThread() < keysRead + static_cast<long long>(std::strlen(F1)) &&
           std::chrono::steady_clock::now() < deadline) {
        ::poll(nullptr, 0, 5);
    }
    ::poll(nullptr, 0, 200);
    s->releaseOutput();
    expectText(*s, 1, "CLOSING OPEN FILES.....", 20000);
    expectExit(*s, 0);
    expectBlankWhiteOnBlack(*s);
    // Blocks before the abort are cleansed, the rest untouched, none half done.
    EXPECT_EQ(std::filesystem::file_size(path("BIG.DBT")), static_cast<std::uintmax_t>(blocks * BLOCK));
    std::ifstream in(path("BIG.DBT"), std::ios::binary);
    std::string got(BLOCK, '\0');
    int cleansed = 0;
    int untouched = 0;
    for (std::int64_t b = 1; b < blocks; b += spacing) {
        in.seekg(b * BLOCK);
        in.read(got.data(), BLOCK);
        if (got == clean && untouched == 0) {
            ++cleansed;
        } else {
            ASSERT_EQ(got, garbage) << "block " << b << " after " << cleansed << " cleansed memos";
            ++untouched;
        }
    }
    EXPECT_GT(cleansed, 0);
    EXPECT_GT(untouched, 0) << "the scan ended before F1 was pressed";
}

// ---------------------------------------------------------------------------
// Another process changes the file while the scan waits for the terminal.

// `count` memo blocks from block 1 on behind a header: memo text up to the
// end byte at `end`, printable garbage behind it (so a cleansing shows).
std::string memoBlocks(int count, int end, const std::string& label) {
    std::string file = block("h", '\0');
    for (int b = 1; b <= count; ++b) {
        std::string text = label + std::to_string(b) + " ";
        while (static_cast<int>(text.size()) < end)
            text += static_cast<char>('a' + (text.size() + static_cast<std::size_t>(b)) % 26);
        text.resize(static_cast<std::size_t>(end));
        file += block(text + EOM + std::string(static_cast<std::size_t>(BLOCK - end - 1), 'G'), 'G');
    }
    return file;
}

// The block as a cleansing of its own bytes leaves it.
std::string cleansedBlock(const std::string& bytes) {
    const std::size_t end = bytes.find('\x1a');
    if (end == std::string::npos || end == BLOCK - 1) return bytes;
    return block(bytes.substr(0, end + 1) + EOM, '\0');
}

std::string blockOf(const std::string& file, int b) { return file.substr(static_cast<std::size_t>(b) * BLOCK, BLOCK); }

// What the scan is made to wait for.
enum class Wait { Terminal, Printer };

const char* nameOf(Wait wait) { return wait == Wait::Terminal ? "the terminal" : "the printer"; }

class StalledScanTest : public MemoscanTest {
protected:
    static constexpr int BLOCKS = 240;

    void TearDown() override {
        if (drain_.joinable()) drain_.join();
        MemoscanTest::TearDown();
    }

    // memoscan erasing blocks 1 to BLOCKS of MEMO.DBT (holding `file`),
    // waiting after block 1: its cleansing is in the file, every later block
    // has been read into the scan's first run, and the scan waits for the
    // terminal's first frame or for the printer's first line. Null when no
    // attempt got the scan there.
    std::unique_ptr<PtySession> startWaitingAfterBlock1(Wait wait, const std::string& file) {
        return wait == Wait::Terminal ? startHeldAtTheFirstFrame(file) : startAtAFullPrinter(file);
    }

    // The same scan without erasing, waiting at the printer after showing block 1.
    std::unique_ptr<PtySession> startShowingAtAFullPrinter(const std::string& file) {
        return startAtAFullPrinter(file, "n");
    }

    // Lets the scan go on.
    void release(PtySession& s, Wait wait) {
        if (wait == Wait::Terminal) {
            s.releaseOutput();
            return;
        }
        // The printer takes everything from now on, up to the program's end.
        const int flags = ::fcntl(printer_.get(), F_GETFL);
        ASSERT_GE(flags, 0) << std::strerror(errno);
        ASSERT_EQ(::fcntl(printer_.get(), F_SETFL, flags & ~O_NONBLOCK), 0) << std::strerror(errno);
        drain_ = std::thread([fd = printer_.get()] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
    }

private:
    // Starts memoscan and answers every question but the last; the print
    // answer is typed, its Enter not.
    std::unique_ptr<PtySession> startUpToTheLastEnter(const std::string& file, const std::string& print,
                                                      std::vector<std::string> env = {},
                                                      const std::string& erase = "y") {
        writeFile("MEMO.DBT", file);
        auto s = start(MEMOSCAN, std::move(env));
        expectText(*s, 10, "Enter filename with extension (filename.dbt)? ");
        answer(*s, "MEMO.DBT");
        expectText(*s, 14, "Enter block start number (dec.)? ");
        answer(*s, "1");
        expectText(*s, 16, "Enter block finish number (dec.)? ");
        answer(*s, std::to_string(BLOCKS));
        expectText(*s, 18, "Do you want to erase garbage data from the file? ");
        answer(*s, erase);
        expectText(*s, 20, "Do you want the file printed (Y/N)? ");
        s->type(print);
        expectText(*s, 20, "Do you want the file printed (Y/N)? " + print);
        return s;
    }

    // The cleansing of block 1 goes into the file just before the first
    // frame is written: the terminal is held the moment the file shows it.
    // Where the frame got out first, the scan runs on to its end; such an
    // attempt is let finish and made again.
    std::unique_ptr<PtySession> startHeldAtTheFirstFrame(const std::string& file) {
        for (int attempt = 1; attempt <= 20; ++attempt) {
            auto s = startUpToTheLastEnter(file, "n");
            const Fd memo(::open(path("MEMO.DBT").c_str(), O_RDONLY | O_CLOEXEC));
            if (!memo) {
                ADD_FAILURE() << "MEMO.DBT: " << std::strerror(errno);
                return nullptr;
            }
            s->prepareHold();
            s->typeUnread("\r");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            bool seen = false;
            for (long i = 0; !seen; ++i) {
                seen = cleansed(memo, 1);
                if (i % 4096 == 0 && std::chrono::steady_clock::now() > deadline) break;
            }
            if (!seen) {
                ADD_FAILURE() << "block 1 was never cleansed\n" << s->screenText();
                return nullptr;
            }
            s->holdOutput();
            if (!waitUntilStopped(*s)) return nullptr;
            // Still at block 1 when block 2 is not cleansed yet.
            if (!cleansed(memo, 2)) return s;
            s->releaseOutput();
            expectExit(*s, 0);
        }
        return nullptr;
    }

    // A printer that takes nothing: a FIFO whose buffer is full. Block 1 is
    // cleansed (when erasing) and shown before its printing, which then waits.
    std::unique_ptr<PtySession> startAtAFullPrinter(const std::string& file, const std::string& erase = "y") {
        if (drain_.joinable()) drain_.join();  // the last run's printer is done with
        const std::string fifo = path("PRINTER").string();
        std::filesystem::remove(fifo);
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
            return nullptr;
        }
        printer_ = Fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        const Fd filler(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (!printer_ || !filler) {
            ADD_FAILURE() << "the printer FIFO: " << std::strerror(errno);
            return nullptr;
        }
        const std::string bytes(4096, 'f');
        while (::write(filler.get(), bytes.data(), bytes.size()) > 0) {
        }
        if (errno != EAGAIN) {
            ADD_FAILURE() << "filling the printer FIFO: " << std::strerror(errno);
            return nullptr;
        }
        auto s = startUpToTheLastEnter(file, "y", {"MEMOKIT_PRINTER=" + fifo}, erase);
        s->type("\r");
        const Fd memo(::open(path("MEMO.DBT").c_str(), O_RDONLY | O_CLOEXEC));
        if (!memo) {
            ADD_FAILURE() << "MEMO.DBT: " << std::strerror(errno);
            return nullptr;
        }
        if (!waitUntilStopped(*s)) return nullptr;
        if (erase != "y") {
            s->pump(100);
            if (rowWith(*s, "======> 1 ") == 0 || rowWith(*s, "======> 2 ") != 0) {
                ADD_FAILURE() << "the printer's wait came elsewhere than after block 1\n" << s->screenText();
                return nullptr;
            }
            return s;
        }
        if (!cleansed(memo, 1) || cleansed(memo, 2)) {
            ADD_FAILURE() << "the printer's wait came elsewhere than after block 1\n" << s->screenText();
            return nullptr;
        }
        return s;
    }

    // Whether block b (an old memo) has its second end byte.
    static bool cleansed(const Fd& memo, int b) {
        char c = 0;
        return ::pread(memo.get(), &c, 1, static_cast<off_t>(b) * BLOCK + 41) == 1 && c == '\x1a';
    }

    // Whether the process has exited (and is not yet reaped) or is gone.
    static bool hasEnded(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(in, line)) return true;
        const std::size_t name = line.rfind(')');
        return name == std::string::npos || line.compare(name, 3, ") Z") == 0;
    }

    // Whether the program's main thread comes to wait (in a write, or in
    // the poll behind a write that found no room) or ends.
    static bool waitUntilStopped(const PtySession& s) {
        const std::string where = "/proc/" + std::to_string(s.pid()) + "/task/" + std::to_string(s.pid()) + "/syscall";
        for (int i = 0; i < 500; ++i) {
            if (hasEnded(s.pid())) return true;
            std::ifstream in(where);
            std::string first;
            if (!(in >> first)) return true;  // the program has ended
            const long call = first == "running" ? -1 : std::strtol(first.c_str(), nullptr, 10);
            if (call == SYS_write || call == SYS_ppoll
#ifdef SYS_poll
                || call == SYS_poll
#endif
            ) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(where);
        std::string line;
        std::getline(in, line);
        ADD_FAILURE() << "memoscan never came to wait: in system call " << line << "\n" << s.screenText();
        return false;
    }

    Fd printer_;         // the printer FIFO's reading end
    std::thread drain_;  // reads it once the scan may go on
};

// The bytes of a cleansing are read after the wait: blocks that another
// process rewrote meanwhile keep their whole new memo.
TEST_F(StalledScanTest, BlocksRewrittenWhileTheScanWaitsKeepTheirNewMemos) {
    const std::string original = memoBlocks(BLOCKS, 40, "old memo ");
    // The same blocks with longer memos: their end byte lies behind the old one.
    const std::string rewritten = memoBlocks(BLOCKS, 300, "a longer new memo ");
    constexpr int firstRewritten = 2;
    constexpr int lastRewritten = 201;
    for (const Wait wait : {Wait::Terminal, Wait::Printer}) {
        SCOPED_TRACE(nameOf(wait));
        auto s = startWaitingAfterBlock1(wait, original);
        ASSERT_NE(s, nullptr) << "the scan never came to wait after block 1";
        {
            std::fstream f(path("MEMO.DBT"), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(firstRewritten * BLOCK);
            f.write(rewritten.data() + firstRewritten * BLOCK, (lastRewritten - firstRewritten + 1) * BLOCK);
            ASSERT_TRUE(f.good());
        }
        release(*s, wait);
        expectExit(*s, 0);
        const std::string got = readFile("MEMO.DBT");
        ASSERT_EQ(got.size(), original.size());
        EXPECT_EQ(blockOf(got, 0), blockOf(original, 0));
        int lost = 0;
        for (int b = 1; b <= BLOCKS; ++b) {
            const bool isNew = b >= firstRewritten && b <= lastRewritten;
            const std::string want = cleansedBlock(blockOf(isNew ? rewritten : original, b));
            if (blockOf(got, b) != want && ++lost <= 3) {
                ADD_FAILURE() << "block " << b << (isNew ? " (rewritten)" : "") << " holds\n"
                              << displayed(blockOf(got, b)) << "\nnot\n"
                              << displayed(want);
            }
        }
        EXPECT_EQ(lost, 0) << "blocks not cleansed by their bytes as they stood";
    }
}

// A file cut short while the scan waits: no block past its new end is
// written, and the scan stops at the first one with code 5, as at any read
// that finds no block.
TEST_F(StalledScanTest, AFileCutShortWhileTheScanWaitsIsNeverWrittenPastItsEnd) {
    struct Case {
        const char* what;
        std::int64_t length;
        int lastShown;
    };
    for (const Wait wait : {Wait::Terminal, Wait::Printer}) {
        for (const Case& c :
             {Case{"at a block boundary", 100 * BLOCK, 99}, Case{"inside a block", 100 * BLOCK + 200, 99}}) {
            SCOPED_TRACE(std::string(nameOf(wait)) + ", " + c.what);
            const std::string original = memoBlocks(BLOCKS, 40, "old memo ");
            auto s = startWaitingAfterBlock1(wait, original);
            ASSERT_NE(s, nullptr) << "the scan never came to wait after block 1";
            std::filesystem::resize_file(path("MEMO.DBT"), static_cast<std::uintmax_t>(c.length));
            release(*s, wait);
            expectExit(*s, 5);
            const int report = rowWith(*s, "Error 5  at pgm-ctr:");
            ASSERT_GT(report, 0) << s->screenText();
            EXPECT_EQ(s->rowText(report), padded("Error 5  at pgm-ctr: 550 ")) << s->screenText();
            EXPECT_EQ(s->capturedStderr(), "memoscan: error 5 (argument out of range) at step 550: MEMO.DBT\n");
            // The last whole block is shown, the one past the end is not.
            const int shown = rowWith(*s, "======> " + std::to_string(c.lastShown) + " ");
            EXPECT_GT(shown, 0) << s->screenText();
            EXPECT_EQ(rowWith(*s, "======> " + std::to_string(c.lastShown + 1) + " "), 0) << s->screenText();

            const std::string got = readFile("MEMO.DBT");
            ASSERT_EQ(static_cast<std::int64_t>(got.size()), c.length) << "the file grew back";
            for (int b = 1; b <= c.lastShown; ++b)
                ASSERT_EQ(blockOf(got, b), cleansedBlock(blockOf(original, b))) << "block " << b;
            const std::size_t partial = static_cast<std::size_t>(c.lastShown + 1) * BLOCK;
            EXPECT_EQ(got.substr(partial), original.substr(partial, got.size() - partial)) << "the piece of a block";
        }
    }
}

// A scan that only shows reads each block when its turn comes, also after
// a wait: a file cut short meanwhile stops it at the first block it no
// longer holds, with code 5, and nothing of what was read before the wait
// is shown or printed past the new end.
TEST_F(StalledScanTest, AShowingScanOfAFileCutShortWhileItWaitsStopsAtItsEnd) {
    for (const std::int64_t length : {std::int64_t{100} * BLOCK, std::int64_t{100} * BLOCK + 200}) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
        auto s = startShowingAtAFullPrinter(memoBlocks(BLOCKS, 40, "old memo "));
        ASSERT_NE(s, nullptr) << "the scan never came to wait after block 1";
        std::filesystem::resize_file(path("MEMO.DBT"), static_cast<std::uintmax_t>(length));
        release(*s, Wait::Printer);
        expectExit(*s, 5);
        const int report = rowWith(*s, "Error 5  at pgm-ctr:");
        ASSERT_GT(report, 0) << s->screenText();
        EXPECT_EQ(s->rowText(report), padded("Error 5  at pgm-ctr: 550 ")) << s->screenText();
        EXPECT_GT(rowWith(*s, "======> 99 "), 0) << s->screenText();
        EXPECT_EQ(rowWith(*s, "======> 100 "), 0) << s->screenText();
    }
}

// ---------------------------------------------------------------------------
// The last block below 2 GiB in a file that reaches past it.

TEST_F(MemoscanTest, TheLastBlockBelow2GiBIsCleansedInPlace) {
    constexpr std::int64_t last = 4194303;  // its bytes end at 2^31 - 1
    const std::string tailBytes = "beyond 2 GiB" + EOM + junk(88, 3);
    struct Case {
        const char* what;
        int end;             // index of the block's end byte
        const char* report;  // the failure report, empty for a normal end
    };
    const Case cases[] = {
        {"end byte at 100", 100, ""},
        // The 26 goes into the block's last byte; the position behind it
        // would be 2^31, which 32 bits do not hold.
        {"end byte at 510", 510, "Error 6  at pgm-ctr: 750 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = block(std::string(static_cast<std::size_t>(c.end), 'm') + EOM + junk(400, 8), 'q');
        {
            std::ofstream out(path("BIG.DBT"), std::ios::binary | std::ios::trunc);
            out.seekp(last * BLOCK);
            out << before << tailBytes;
        }
        const auto length =
            static_cast<std::uintmax_t>((last + 1) * BLOCK + static_cast<std::int64_t>(tailBytes.size()));
        ASSERT_EQ(std::filesystem::file_size(path("BIG.DBT")), length);
        auto s = start(MEMOSCAN);
        expectText(*s, 10, "Enter filename with extension (filename.dbt)? ");
        answer(*s, "BIG.DBT");
        expectText(*s, 12, "    This file contains 4194304 blocks ( 0 to 4194303 )");
        expectText(*s, 14, "Enter block start number (dec.)? ");
        answer(*s, std::to_string(last));
        expectText(*s, 16, "Enter block finish number (dec.)? ");
        answer(*s, std::to_string(last));
        expectText(*s, 18, "Do you want to erase garbage data from the file? ");
        answer(*s, "y");
        expectText(*s, 20, "Do you want the file printed (Y/N)? ");
        answer(*s, "n");
        const std::string after = block(std::string(static_cast<std::size_t>(c.end), 'm') + EOM + EOM, '\0');
        if (*c.report == '\0') {
            expectExit(*s, 0);
            const int header = rowWith(*s, "======> 4194303 ");
            ASSERT_GT(header, 0) << s->screenText();
            const std::vector<std::string> rows = rowsOf(displayed(after));
            for (int r = 0; r < 7; ++r)
                EXPECT_EQ(s->rowText(header + 1 + r), r < 6 ? rows[r] : padded(rows[r])) << "display row " << r;
            EXPECT_EQ(rowWith(*s, "Error"), 0) << s->screenText();
        } else {
            expectExit(*s, 6);
            const int report = rowWith(*s, "Error 6 ");
            ASSERT_GT(report, 0) << s->screenText();
            EXPECT_EQ(s->rowText(report), padded(c.report));
            EXPECT_EQ(rowWith(*s, "======>"), 0) << "the block is not shown\n" << s->screenText();
        }
        EXPECT_EQ(std::filesystem::file_size(path("BIG.DBT")), length);
        std::ifstream in(path("BIG.DBT"), std::ios::binary);
        in.seekg(last * BLOCK);
        std::string got(BLOCK + tailBytes.size(), '\0');
        in.read(got.data(), static_cast<std::streamsize>(got.size()));
        ASSERT_TRUE(in.good());
        EXPECT_EQ(got.substr(0, BLOCK), after) << "the block as cleansed";
        EXPECT_EQ(got.substr(BLOCK), tailBytes) << "the bytes behind it";
    }
}

// ---------------------------------------------------------------------------
// A write of the cleansing that fails: which of its two writes failed is in
// the report.

TEST_F(MemoscanTest, AFailingWriteOfTheSecondEndByteOrOfTheFillHasItsOwnLocation) {
    const std::string first = block("first memo" + EOM + junk(300, 1), 'q');
    const std::string second = block(std::string(60, 's') + EOM + junk(300, 2), 'r');
    const std::string file = block("h", '\0') + first + second;
    constexpr std::int64_t mark = 2 * BLOCK + 61;  // where block 2's second 26 goes
    struct Case {
        const char* what;
        std::int64_t limit;  // the file size limit: the first byte that cannot be written
        int location;
    };
    const Case cases[] = {
        {"the second end byte", mark, 730},
        {"the fill's first byte", mark + 1, 740},
        {"inside the fill", mark + 200, 740},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("MEMO.DBT", file);
        auto s = startCommand({"prlimit", "--fsize=" + std::to_string(c.limit), MEMOSCAN});
        runDialogue(*s, "MEMO.DBT", "1", "2", "y", "n");
        expectExit(*s, 61);
        const int report = rowWith(*s, "Error 61 ");
        ASSERT_GT(report, 0) << s->screenText();
        EXPECT_EQ(s->rowText(report), padded("Error 61  at pgm-ctr: " + std::to_string(c.location) + " "));
        EXPECT_EQ(s->capturedStderr(), "memoscan: error 61 (disk full or file size limit) at step " +
                                           std::to_string(c.location) + ": MEMO.DBT\n");
        // Block 1 is cleansed and shown; block 2 is neither shown nor
        // changed beyond the limit.
        EXPECT_GT(rowWith(*s, "======> 1 "), 0) << s->screenText();
        EXPECT_EQ(rowWith(*s, "======> 2 "), 0) << s->screenText();
        std::string want = block("h", '\0') + cleansedBlock(first) + cleansedBlock(second);
        want.replace(static_cast<std::size_t>(c.limit), want.size() - static_cast<std::size_t>(c.limit),
                     file.substr(static_cast<std::size_t>(c.limit)));
        EXPECT_EQ(readFile("MEMO.DBT"), want);
    }
}

}  // namespace
}  // namespace memokit::test
