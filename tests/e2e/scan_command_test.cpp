// memoscan's command-line mode end to end, with no terminal: the same files
// as the dialogue makes of the same answers, the listing against the screen,
// several files, usage errors, the summaries, signals, the progress bar.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/held_writes.h"
#include "e2e/program_fixture.h"
#include "support/command_run.h"
#include "support/memo_patterns.h"
#include "support/test_support.h"

namespace memokit::test {
namespace {

namespace fs = std::filesystem;

constexpr int BLOCK = 512;
const std::string EOM(1, '\x1a');

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::size_t changedBytes(const std::string& before, const std::string& after) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        n += before[i] != after[i] ? 1 : 0;
    return n;
}

// One block of a file as it is on disk now.
std::string blockOnDisk(const fs::path& file, std::int64_t number) {
    std::string bytes(BLOCK, '\0');
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t n = ::pread(fd, bytes.data(), BLOCK, number * BLOCK);
    ::close(fd);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

int rowWith(const PtySession& s, const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
        if (s.rowText(row).find(text) != std::string::npos) return row;
    }
    return 0;
}

// A memo file with the cleansing's edge cases: the header with end bytes
// among its first bytes, end bytes at 100, 510, 511 and 0, a block without
// one, a block with two, and a tail with an end byte.
std::string edgeCaseFile() {
    return block(std::string("\x07\x00\x1a\x00", 4) + junk(100, 6) + EOM + junk(200, 7), 'h') +
           block(std::string(100, 'x') + EOM + junk(411, 1), 'q') + block(std::string(510, 'y') + EOM + "g", 'q') +
           block(std::string(511, 'z') + EOM, 'q') + block(junk(512, 2), 'q') +
           block("Text of a memo" + EOM + "rest" + EOM + junk(300, 4), 'w') + block(EOM + junk(511, 5), 'q') + "tail" +
           EOM + "tail";
}

// A sparse file of `blocks` blocks with garbage behind a memo in every
// `spacing`th block from block 1 on.
void writeSparseMemo(const fs::path& file, std::int64_t blocks, std::int64_t spacing, const std::string& garbage) {
    {
        std::ofstream out(file, std::ios::binary);
        for (std::int64_t b = 1; b < blocks; b += spacing) {
            out.seekp(b * BLOCK);
            out << garbage;
        }
    }
    fs::resize_file(file, static_cast<std::uintmax_t>(blocks * BLOCK));
}

class ScanCommandTest : public ProgramTest {
protected:
    CommandResult scan(std::vector<std::string> args, CommandSetup setup = {}) {
        args.insert(args.begin(), MEMOSCAN);
        if (setup.cwd.empty()) setup.cwd = dir_.string();
        return runCommand(args, setup);
    }

    // The dialogue with these answers, in its pseudo-terminal, to its end.
    std::unique_ptr<PtySession> dialogue(const std::string& subdir, const std::string& name, const std::string& from,
                                         const std::string& to, const std::string& erase, const std::string& print,
                                         std::vector<std::string> env = {}) {
        PtySession::Options opts;
        opts.cwd = path(subdir).string();
        opts.env = std::move(env);
        auto s = std::make_unique<PtySession>(std::vector<std::string>{MEMOSCAN}, opts);
        for (auto [row, text] : {std::pair{10, name}, {14, from}, {16, to}, {18, erase}, {20, print}}) {
            EXPECT_TRUE(s->waitForText(row, "? ")) << s->screenText();
            answer(*s, text);
        }
        expectExit(*s, 0);
        return s;
    }
};

// ---------------------------------------------------------------------------
// Both ways: the same answers give the same file.

TEST_F(ScanCommandTest, CleansesByteForByteAsTheDialogue) {
    struct Case {
        const char* what;
        std::string from, to;
        bool erase;
        bool changes;  // the range holds garbage to erase
    };
    const std::vector<Case> cases = {
        {"every block, the header included", "0", "6", true, true},
        {"fractional windows, one starting in the header", "0.5", "2.5", true, true},
        {"a range inside the file", "2", "4", true, true},
        {"a fraction reaching into the tail", "5.5", "6.015625", true, true},
        {"the end byte at 511 only: nothing to write", "3", "3", true, false},
        {"without erasing", "0", "6", false, false},
        {"numbers as the dialogue reads them", "&H1", "5E0", true, true},
    };
    const std::string original = edgeCaseFile();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string screen = "screen" + std::to_string(i);
        const std::string command = "command" + std::to_string(i);
        fs::create_directories(path(screen));
        fs::create_directories(path(command));
        writeFile(screen + "/MEMO.DBT", original);
        writeFile(command + "/MEMO.DBT", original);

        dialogue(screen, "MEMO.DBT", c.from, c.to, c.erase ? "y" : "n", "n");
        std::vector<std::string> args = {"--quiet", "--from", c.from, "--to", c.to, "memo.dbt"};
        if (c.erase) args.push_back("--erase");
        CommandSetup setup;
        setup.cwd = path(command).string();
        const CommandResult r = scan(args, setup);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "") << "--quiet lists nothing";

        const std::string byDialogue = readFile(screen + "/MEMO.DBT");
        const std::string byCommand = readFile(command + "/MEMO.DBT");
        EXPECT_TRUE(byCommand == byDialogue) << "the files differ";
        EXPECT_EQ(byDialogue != original, c.changes) << "the case does not test what it says";
        EXPECT_EQ(byCommand.substr(0, BLOCK), original.substr(0, BLOCK)) << "the header block changed";
    }
}

// The listing holds exactly the screen's rows for the same range.
TEST_F(ScanCommandTest, ListingHoldsTheScreensRows) {
    std::string everyByte;
    for (int v = 0; v < 256; ++v)
        everyByte += static_cast<char>(v);
    const std::string file = block("header", '\0') + block(everyByte + "Plain text" + EOM + EOM, 'z') +
                             block(std::string(100, 'x') + EOM + junk(411, 1), 'q');
    fs::create_directories(path("screen"));
    writeFile("screen/MAP.DBT", file);
    writeFile("MAP.DBT", file);
    const auto s = dialogue("screen", "MAP.DBT", "1", "2", "n", "n");
    const CommandResult r = scan({"--from", "1", "--to", "2", "MAP.DBT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "LF line ends only";

    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 18u) << r.out;
    for (int b = 0; b < 2; ++b) {
        const std::string header = "======> " + std::to_string(b + 1);
        const int row = rowWith(*s, header + " ");
        ASSERT_GT(row, 0) << s->screenText();
        EXPECT_EQ(lines[b * 9], header) << "the header without the number's trailing blank";
        for (int r = 1; r <= 8; ++r) {
            EXPECT_EQ(padded(lines[b * 9 + r]), s->rowText(row + r)) << "block " << b + 1 << ", row " << r;
        }
        EXPECT_EQ(lines[b * 9 + 8], "") << "an empty line after each block";
    }
    // Full width, blanks kept: 80 characters on the six long lines, 32 on the last.
    const std::string text = displayed(file.substr(BLOCK, BLOCK));
    EXPECT_EQ(lines[1] + lines[2] + lines[3] + lines[4] + lines[5] + lines[6] + lines[7], text);
    EXPECT_EQ(lines[7].size(), 32u);
}

// Every byte value, end bytes at the edges of the rows and in runs, block
// numbers whose digits roll over, and windows that straddle two blocks:
// the listing against the rule it follows, byte for byte.
TEST_F(ScanCommandTest, ListingMapsEveryByteOfEveryBlock) {
    std::string file = block("header", '\0');
    for (int b = 1; b <= 120; ++b) {
        std::string bytes = junk(BLOCK, b);
        for (int v = 0; v < 256; ++v)
            bytes[static_cast<std::size_t>((v * 7 + b) % BLOCK)] = static_cast<char>(v);
        for (int at : {0, 79, 80, 159, 160, 479, 480, 481, 511})
            if ((at + b) % 3 == 0) bytes[static_cast<std::size_t>(at)] = '\x1a';
        if (b % 10 == 0) bytes.replace(200, 90, 90, '\x1a');  // a whole row of them
        file += bytes;
    }
    writeFile("MARKS.DBT", file);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::size_t>> blocks;  // header number, first byte
    };
    std::vector<Case> cases = {{"every block", {"MARKS.DBT"}, {}},
                               {"windows from 0.5", {"--from", ".5", "--to", "3", "MARKS.DBT"},
                                {{".5", 256}, {"1.5", 768}, {"2.5", 1280}}}};
    for (int b = 0; b <= 120; ++b)
        cases[0].blocks.emplace_back(std::to_string(b), static_cast<std::size_t>(b) * BLOCK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        for (const auto& [number, first] : c.blocks) {
            expected += "======> " + number + "\n";
            for (std::size_t row = 0; row < BLOCK; row += 80)
                expected += displayed(file.substr(first + row, std::min<std::size_t>(80, BLOCK - row))) + "\n";
            expected += "\n";
        }
        const CommandResult r = scan(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected) << "the listings differ from byte "
                                       << std::mismatch(r.out.begin(), r.out.end(), expected.begin(), expected.end())
                                                  .first -
                                              r.out.begin();
    }
}

TEST_F(ScanCommandTest, PrintsWhatTheDialoguePrints) {
    const std::string file = edgeCaseFile();
    fs::create_directories(path("screen"));
    writeFile("screen/MEMO.DBT", file);
    writeFile("MEMO.DBT", file);
    writeFile("screen.prn", "");
    writeFile("command.prn", "");
    dialogue("screen", "MEMO.DBT", "1", "4", "n", "y", {"MEMOKIT_PRINTER=" + path("screen.prn").string()});
    CommandSetup setup;
    setup.env = {"MEMOKIT_PRINTER=" + path("command.prn").string()};
    const CommandResult r = scan({"--print", "--from", "1", "--to", "4", "MEMO.DBT"}, setup);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(readFile("screen.prn").empty());
    EXPECT_TRUE(readFile("command.prn") == readFile("screen.prn")) << "the printed bytes differ";
    EXPECT_EQ(linesOf(r.out).size(), 4u * 9) << "without --quiet the listing still goes to standard output";
}

// ---------------------------------------------------------------------------
// Several files, failures, the summaries.

TEST_F(ScanCommandTest, SeveralFilesGoOnPastAFailingOne) {
    const std::string garbage = block("h", '\0') + block("memo" + EOM + junk(300, 1), 'g');
    const std::string clean = block("h", '\0') + block("memo" + EOM + EOM, '\0');
    writeFile("A.DBT", garbage);
    writeFile("C.DBT", garbage);
    const CommandResult r = scan({"--erase", "a.dbt", "missing.dbt", "C.DBT"});
    EXPECT_EQ(r.status, 53) << r.err;
    const std::string changed = std::to_string(changedBytes(garbage, clean));
    EXPECT_TRUE(readFile("A.DBT") == clean);
    EXPECT_TRUE(readFile("C.DBT") == clean) << "the file after the failing one was not done";
    EXPECT_FALSE(fs::exists(path("MISSING.DBT")) || fs::exists(path("missing.dbt"))) << "a missing file was created";

    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 1u + 18 + 1 + 1 + 18) << r.out;
    EXPECT_EQ(lines[0], "==> a.dbt <==");
    EXPECT_EQ(lines[1], "======> 0");
    EXPECT_EQ(lines[19], "==> missing.dbt <==");
    EXPECT_EQ(lines[20], "==> C.DBT <==");
    EXPECT_EQ(lines[30], "======> 1");

    EXPECT_EQ(r.err, "memoscan: a.dbt: 2 blocks scanned, 1 cleansed, " + changed +
                         " bytes changed\n"
                         "memoscan: missing.dbt: file or device not found (error 53)\n"
                         "memoscan: C.DBT: 2 blocks scanned, 1 cleansed, " +
                         changed + " bytes changed\n");
}

// A name that could drive the terminal is quoted in the header, the summary
// and the failure line, so that it can be pasted back.
TEST_F(ScanCommandTest, NamesAreQuotedWhereverTheyAreShown) {
    const std::string hostile = "a\x1b]0;PWNED\a\x1b[2J.DBT";
    const std::string shown = "'a'$'\\033'']0;PWNED'$'\\a\\033''[2J.DBT'";
    writeFile(hostile, block("h", '\0') + block("memo" + EOM, ' '));
    const CommandResult r = scan({hostile, "new\nline.dbt", "--quiet"});
    EXPECT_EQ(r.err, "memoscan: " + shown + ": 2 blocks scanned\n" +
                         "memoscan: 'new'$'\\n''line.dbt': file or device not found (error 53)\n");
    const CommandResult listed = scan({hostile, hostile, "--to", "0"});
    EXPECT_EQ(linesOf(listed.out).front(), "==> " + shown + " <==");
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
}

TEST_F(ScanCommandTest, ARangeOutsideAFileIsThatFilesErrorWithStatus2) {
    writeFile("TWELVE.DBT", std::string(6144, 'a'));
    writeFile("TAIL.DBT", std::string(6200, 'b'));
    writeFile("SHORT.DBT", std::string(100, 'c'));
    writeFile("ONE.DBT", "d");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the line on standard error
    };
    const std::string twelve = "the file's blocks 0 to 11";
    const std::string tail = "the file's blocks 0 to 12 (block 12 is a short last block of 56 bytes)";
    const std::vector<Case> cases = {
        {{"--from", "12", "TWELVE.DBT"}, "memoscan: TWELVE.DBT: start block 12 is outside " + twelve},
        {{"--from", "-1", "TWELVE.DBT"}, "memoscan: TWELVE.DBT: start block -1 is outside " + twelve},
        // 6143.5 rounds to the file's end: the block would hold no byte.
        {{"--from", "11.9990234375", "TWELVE.DBT"},
         "memoscan: TWELVE.DBT: start block 11.9990234375 is outside " + twelve},
        {{"--from", "3", "--to", "2", "TWELVE.DBT"}, "memoscan: TWELVE.DBT: finish block 2 is below the start block 3"},
        {{"--to", "12", "TWELVE.DBT"}, "memoscan: TWELVE.DBT: finish block 12 is outside " + twelve},
        {{"--to", "13", "TAIL.DBT"}, "memoscan: TAIL.DBT: finish block 13 is outside " + tail},
        {{"--from", "12.2", "TAIL.DBT"}, "memoscan: TAIL.DBT: start block 12.19999980926514 is outside " + tail},
        {{"SHORT.DBT"}, "memoscan: SHORT.DBT: the file holds no whole block (0 blocks)"},
        {{"ONE.DBT"}, "memoscan: ONE.DBT: the file holds no whole block (0 blocks)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        args.push_back("--quiet");
        const CommandResult r = scan(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message + "\n");
    }
    // The short last block may be named, and the next file still runs after a refusal.
    const CommandResult r = scan({"--quiet", "--to", "12", "TAIL.DBT", "SHORT.DBT", "TWELVE.DBT"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "memoscan: TAIL.DBT: 13 blocks scanned\n"
              "memoscan: SHORT.DBT: the file holds no whole block (0 blocks)\n"
              "memoscan: TWELVE.DBT: finish block 12 is outside " +
                  twelve + "\n");
}

// The bytes after the last whole block hold the last memo in many real
// files: the listing shows them as a short last block, and --erase
// cleanses it within its bytes.
TEST_F(ScanCommandTest, TheTailIsListedAndCleansedAsAShortLastBlock) {
    const std::string tailText = "The last memo" + EOM + junk(100, 3);
    const std::string file = block("h", '\0') + block("memo" + EOM + EOM, '\0') + tailText;
    writeFile("MEMO.DBT", file);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        float last;              // the short block's number
        std::size_t shortBytes;  // its bytes
    };
    const Case cases[] = {
        {"every block", {}, 2, tailText.size()},
        {"--to naming it", {"--from", "2", "--to", "2"}, 2, tailText.size()},
        {"a fractional range ends in a short block too", {"--from", "0.5"}, 1.5, tailText.size() + 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.push_back("MEMO.DBT");
        const CommandResult r = scan(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = linesOf(r.out);
        const std::string note = " (a short last block: " + std::to_string(c.shortBytes) + " bytes)";
        std::string header = "======> " + std::to_string(static_cast<int>(c.last));
        if (c.last != static_cast<int>(c.last)) header = c.last < 1 ? "======> .5" : "======> 1.5";
        const auto at = std::find(lines.begin(), lines.end(), header + note);
        ASSERT_NE(at, lines.end()) << r.out;
        // Its rows as any block's: 80 characters each, the last one shorter, then an empty line.
        const std::string shown = displayed(file.substr(file.size() - c.shortBytes));
        std::string rows;
        auto row = at + 1;
        for (; row != lines.end() && !row->empty(); ++row) {
            const auto marks = std::count(row->begin(), row->end(), '\xc2');  // "»" is two bytes
            EXPECT_LE(row->size() - static_cast<std::size_t>(marks), 80u);
            rows += *row;
        }
        EXPECT_EQ(rows, shown);
        EXPECT_EQ(row + 1, lines.end()) << "the short block is the last one";
    }

    // Printed, its rows start on a line of their own, 80 to a line, as the listing has them.
    writeFile("short.prn", "");
    CommandSetup printing;
    printing.env = {"MEMOKIT_PRINTER=" + path("short.prn").string()};
    ASSERT_EQ(scan({"--print", "--quiet", "--from", "2", "MEMO.DBT"}, printing).status, 0);
    // A printer file gets the display codes as bytes, the mark as 175.
    std::string rows = displayed(tailText);
    rows.replace(rows.find("\xc2\xbb"), 2, "\xaf");
    EXPECT_EQ(readFile("short.prn"), "======> 2 (a short last block: " + std::to_string(tailText.size()) +
                                         " bytes)\r\n" + rows.substr(0, 80) + "\r\n" + rows.substr(80) + "\r\n\r\n");

    // Its text is found by grep; erasing cleanses it without lengthening the file.
    EXPECT_NE(scan({"MEMO.DBT"}).out.find("The last memo\xc2\xbb"), std::string::npos);
    const CommandResult dry = scan({"--erase", "--dry-run", "--quiet", "MEMO.DBT"});
    EXPECT_TRUE(readFile("MEMO.DBT") == file);
    const CommandResult real = scan({"--erase", "--quiet", "MEMO.DBT"});
    const std::string cleansed = readFile("MEMO.DBT");
    ASSERT_EQ(cleansed.size(), file.size()) << "the file's length changed";
    const std::size_t end = 2 * BLOCK + tailText.find(EOM);
    EXPECT_EQ(cleansed.substr(0, end + 1), file.substr(0, end + 1));
    EXPECT_EQ(cleansed.substr(end + 1), EOM + std::string(file.size() - end - 2, '\0'));
    const std::string changed = std::to_string(changedBytes(file, cleansed));
    // Block 1 is clean already: only the tail is written.
    EXPECT_EQ(real.err, "memoscan: MEMO.DBT: 3 blocks scanned, 1 cleansed, " + changed + " bytes changed\n");
    EXPECT_EQ(dry.err, "memoscan: MEMO.DBT: 3 blocks scanned, 1 would be cleansed, " + changed +
                           " bytes would change (dry run: nothing written)\n");

    // A tail whose first end byte is its last byte has no room behind it.
    writeFile("EDGE.DBT", block("h", '\0') + "ab" + EOM);
    EXPECT_EQ(scan({"--erase", "--quiet", "EDGE.DBT"}).err,
              "memoscan: EDGE.DBT: 2 blocks scanned, 0 cleansed, 0 bytes changed\n");
    EXPECT_EQ(readFile("EDGE.DBT"), block("h", '\0') + "ab" + EOM);
}

// Positions are signed 32-bit: a block from 2 GiB on cannot be reached, and
// the message says so in words. The default range is accepted however long
// the file (beyond 2^24 blocks a single-precision block number rounds).
TEST_F(ScanCommandTest, BlocksBeyondTwoGibAreSaidInWords) {
    for (const std::int64_t blocks : {std::int64_t{4194304} + 10, std::int64_t{18874368}}) {
        SCOPED_TRACE(blocks);
        writeSparseMemo(path("BIG.DBT"), blocks, blocks, "");
        const CommandResult r = scan({"--from", "4194300", "BIG.DBT"});
        EXPECT_EQ(r.status, 6);
        EXPECT_EQ(r.err,
                  "memoscan: BIG.DBT: blocks from 4194304 on lie beyond the 2 GiB that a memo file's positions "
                  "reach; blocks 4194300 to 4194303 were listed (error 6)\n"
                  "memoscan: BIG.DBT: 4 blocks scanned\n");
        EXPECT_EQ(linesOf(r.out).size(), 4u * 9);
    }
    const CommandResult none = scan({"--quiet", "--from", "4194305", "BIG.DBT"});
    EXPECT_EQ(none.status, 6);
    EXPECT_EQ(none.err,
              "memoscan: BIG.DBT: blocks from 4194305 on lie beyond the 2 GiB that a memo file's positions reach; "
              "no block was scanned (error 6)\n"
              "memoscan: BIG.DBT: 0 blocks scanned\n");
}

// On the command line the file comes first, then the reason and the code.
TEST_F(ScanCommandTest, FailuresNameTheFileFirst) {
    fs::create_directories(path("DIR.DBT"));
    writeFile("MEMO.DBT", block("h", '\0'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"DIR.DBT"}, 75, "memoscan: DIR.DBT: is a directory (error 75)"},
        {{"gone.dbt"}, 53, "memoscan: gone.dbt: file or device not found (error 53)"},
        {{"nodir/x.dbt"}, 76, "memoscan: nodir/x.dbt: a directory of the path does not exist (error 76)"},
        // A name that goes on past a file, in any letter case.
        {{"memo.dbt/"}, 75, "memoscan: memo.dbt/: a file stands where the path needs a directory (error 75)"},
        {{"MEMO.DBT/x.dbt"}, 76, "memoscan: MEMO.DBT/x.dbt: a file stands where the path needs a directory (error 76)"},
        {{"-"},
         2,
         "memoscan: '-' (standard input) cannot be a memo file, which is read by block number; ./- names a file "
         "called - (see memoscan --help)"},
        {{"MEMO.DBT", "-"},
         2,
         "memoscan: '-' (standard input) cannot be a memo file, which is read by block number; ./- names a file "
         "called - (see memoscan --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        args.push_back("--quiet");
        const CommandResult r = scan(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message + "\n");
    }
    EXPECT_FALSE(fs::exists(path("-")));
}

// A printer set to the file that is scanned, in any spelling, would append
// the listing to it: that file is refused and left as it was.
TEST_F(ScanCommandTest, APrinterThatIsTheScannedFileIsRefused) {
    const std::string memo = block("memo text" + EOM + junk(300, 1), 'g') + block("more" + EOM, '\0');
    writeFile("MEMO.DBT", memo);
    fs::create_symlink("MEMO.DBT", path("printer-link"));
    for (const std::string& printer : {path("MEMO.DBT").string(), std::string("printer-link")}) {
        SCOPED_TRACE(printer);
        CommandSetup setup;
        setup.env = {"MEMOKIT_PRINTER=" + printer};
        const CommandResult r = scan({"memo.dbt", "--print", "--quiet", "--erase"}, setup);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "memoscan: memo.dbt: MEMOKIT_PRINTER='" + printer +
                             "' is this file: the printed listing would be written into it\n");
        EXPECT_TRUE(readFile("MEMO.DBT") == memo) << "the scanned file changed";
    }
}

// The command line prints as the dialogue does: the job titled, and when
// the printer cannot be had, the reason why.
TEST_F(ScanCommandTest, PrinterFailuresSayWhy) {
    writeFile("MEMO.DBT", block("h", '\0') + block("memo" + EOM, ' '));
    fs::create_directories(path("bin"));
    fs::create_directories(path("nolp"));
    writeFile("bin/lp",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\n"
              "cat > \"$(dirname \"$0\")/job\"\necho 'lp: Error - no default destination' >&2\nexit 1\n");
    fs::permissions(path("bin/lp"), fs::perms::owner_all);
    // A shell for the script, nothing else: no lp on the path.
    const std::string noLp = "PATH=" + path("nolp").string();
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::string message;
    };
    const Case cases[] = {
        {"a queue that refuses the job",
         {"PATH=" + path("bin").string() + ":/usr/bin:/bin", "MEMOKIT_PRINTER"},
         "memoscan: the printer: the print queue refused the job: lp: Error - no default destination (error 24)"},
        {"no lp command",
         {noLp, "MEMOKIT_PRINTER"},
         "memoscan: the printer, listing MEMO.DBT: there is no lp command on this machine: install cups-client, or "
         "set MEMOKIT_PRINTER to a file or device (error 24)"},
        {"a printer path that cannot be opened",
         {"MEMOKIT_PRINTER=" + path("nodir/lp0").string()},
         "memoscan: the printer, listing MEMO.DBT: MEMOKIT_PRINTER=" + path("nodir/lp0").string() +
             " cannot be opened: No such file or directory (error 24)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandSetup setup;
        setup.env = c.env;
        const CommandResult r = scan({"--print", "--quiet", "MEMO.DBT"}, setup);
        EXPECT_EQ(r.status, 24);
        EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
    }
    // The queue lists the job under the program and the file, as the dialogue's.
    EXPECT_EQ(readFile("bin/arguments"), "-t\nmemoscan: MEMO.DBT\n");
    EXPECT_EQ(readFile("bin/job").substr(0, 12), "======> 0 \r\n");
    // Of several files, the first and how many more.
    CommandSetup queue;
    queue.env = cases[0].env;
    scan({"--print", "--quiet", "MEMO.DBT", "memo.dbt", "MEMO.DBT"}, queue);
    EXPECT_EQ(readFile("bin/arguments"), "-t\nmemoscan: MEMO.DBT and 2 more files\n");
}

TEST_F(ScanCommandTest, UsageErrorsTouchNoFile) {
    const std::string file = edgeCaseFile();
    writeFile("MEMO.DBT", file);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--dry-run", "MEMO.DBT"}, 2, "memoscan: --dry-run needs --erase (see memoscan --help)"},
        {{"--erase"}, 2, "memoscan: no memo file given (see memoscan --help)"},
        {{"--erase", "--frob", "MEMO.DBT"}, 2, "memoscan: unknown option '--frob' (see memoscan --help)"},
        {{"-e", "MEMO.DBT"}, 2, "memoscan: unknown option '-e' (see memoscan --help)"},
        {{"--erase", "MEMO.DBT", "--from"}, 2, "memoscan: option '--from' needs a value (see memoscan --help)"},
        {{"--erase", "--from", "1x", "MEMO.DBT"},
         2,
         "memoscan: option '--from' needs a number, not '1x' (see memoscan --help)"},
        {{"--erase", "--quiet=1", "MEMO.DBT"}, 2, "memoscan: option '--quiet' takes no value (see memoscan --help)"},
        {{"--erase", "--to", "1E39", "MEMO.DBT"}, 6, "memoscan: --to 1E39: number out of range (error 6)"},
        {{"--erase", "--from=-4E38", "MEMO.DBT"}, 6, "memoscan: --from -4E38: number out of range (error 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandResult r = scan(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message + "\n") << "one line on standard error";
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(readFile("MEMO.DBT") == file);
}

TEST_F(ScanCommandTest, DryRunWritesNothingAndTellsWhatTheRunChanges) {
    const std::string file = edgeCaseFile();
    writeFile("MEMO.DBT", file);
    const CommandResult dry = scan({"--erase", "--dry-run", "--quiet", "MEMO.DBT"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_TRUE(readFile("MEMO.DBT") == file) << "a dry run wrote";
    const CommandResult real = scan({"--erase", "--quiet", "MEMO.DBT"});
    EXPECT_EQ(real.status, 0);
    const std::size_t changed = changedBytes(file, readFile("MEMO.DBT"));
    // Blocks 1, 2, 5 and 6 and the short last block are written; block 2's
    // last byte changes from 'g' to 26.
    const std::string counts = "5 cleansed, " + std::to_string(changed) + " bytes changed";
    EXPECT_EQ(real.err, "memoscan: MEMO.DBT: 8 blocks scanned, " + counts + "\n");
    EXPECT_EQ(dry.err, "memoscan: MEMO.DBT: 8 blocks scanned, 5 would be cleansed, " + std::to_string(changed) +
                           " bytes would change (dry run: nothing written)\n");
    // The same run again finds the blocks clean: nothing is written, so the
    // file keeps its modification time, also beyond a file size limit that
    // would refuse every write.
    const fs::file_time_type written = fs::last_write_time(path("MEMO.DBT"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "under a file size limit" : "no limit");
        if (limited && ::access("/usr/bin/prlimit", X_OK) != 0) continue;
        std::vector<std::string> argv = {"--erase", "--quiet", "MEMO.DBT"};
        CommandResult again;
        if (limited) {
            argv.insert(argv.begin(), {"/usr/bin/prlimit", "--fsize=512", MEMOSCAN});
            again = runCommand(argv, CommandSetup{dir_.string(), {}, {}, {}});
        } else {
            again = scan(argv);
        }
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "memoscan: MEMO.DBT: 8 blocks scanned, 0 cleansed, 0 bytes changed\n");
    }
    EXPECT_TRUE(fs::last_write_time(path("MEMO.DBT")) == written) << "a clean file was written";
}

TEST_F(ScanCommandTest, HelpVersionAndBadOptionsNeedNoTerminal) {
    const CommandResult help = scan({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* part : {"Usage: memoscan", "memoscan FILE... [OPTION]...", "--erase", "--dry-run", "--from N",
                             "F1", "MEMOKIT_PRINTER", "Exit status", "memoscan(1)"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(scan({"-h"}).out, help.out);
    const CommandResult version = scan({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("memoscan (memokit) ") + MEMOKIT_VERSION + "\n");
    EXPECT_EQ(scan({"-V"}).out, version.out);
}

TEST_F(ScanCommandTest, StandardOutputOnAFullDiskStopsWithCode61) {
    writeFile("MEMO.DBT", edgeCaseFile());
    CommandSetup setup;
    setup.stdoutFile = "/dev/full";
    const CommandResult r = scan({"MEMO.DBT"}, setup);
    EXPECT_EQ(r.status, 61);
    EXPECT_EQ(r.err, "memoscan: standard output: disk full or file size limit (error 61)\n");
}

// ---------------------------------------------------------------------------
// Signals: the scan stops between blocks.

TEST_F(ScanCommandTest, AStopSignalEndsTheScanBetweenBlocksAndTheProgramDiesByIt) {
    // The listing goes into a pipe that nobody reads: the scan soon waits to
    // write, and the signal must reach it there too.
    constexpr std::int64_t blocks = 256 * 1024;
    constexpr std::int64_t spacing = 64;
    const std::string garbage = block("memo text" + EOM + junk(300, 1), 'g');
    const std::string clean = block("memo text" + EOM + EOM, '\0');
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        writeSparseMemo(path("BIG.DBT"), blocks, spacing, garbage);
        RunningCommand command({MEMOSCAN, "--erase", "BIG.DBT"}, CommandSetup{dir_.string(), {}, {}, {}});
        const auto firstCleansed = [&] { return blockOnDisk(path("BIG.DBT"), 1) == clean; };
        for (int wait = 0; wait < 1000 && !firstCleansed(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(firstCleansed()) << "the scan never started";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it fill the pipe
        command.signal(sig);
        const auto status = command.finish();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 128 + sig);
        int cleansed = 0;
        int untouched = 0;
        for (std::int64_t b = 1; b < blocks; b += spacing) {
            const std::string got = blockOnDisk(path("BIG.DBT"), b);
            if (got == clean && untouched == 0) {
                ++cleansed;
            } else {
                ASSERT_EQ(got, garbage) << "block " << b << " after " << cleansed << " cleansed memos";
                ++untouched;
            }
        }
        EXPECT_GT(cleansed, 0);
        EXPECT_GT(untouched, 0) << "the scan ended before the signal";
    }
}

// A file that another process cuts during the scan: the blocks behind the
// cut are neither shown nor written (the file stays as short as it was
// cut), and the failure says what happened. The scan's first read waits
// until the file is cut.
TEST_F(ScanCommandTest, AFileCutDuringTheScanStopsThereAndSaysSo) {
    std::string memo = block(std::string("\x28\0\0\0", 4), '\0');
    for (int b = 1; b < 40; ++b)
        memo += block("memo text" + EOM + junk(300, b), 'g');
    for (const bool erase : {false, true}) {
        SCOPED_TRACE(erase ? "--erase" : "listing");
        writeFile("CUT.DBT", memo);
        HeldWrites held(false);
        held.holdReadOf(path("CUT.DBT"), 0);
        std::vector<std::string> args = {MEMOSCAN, "CUT.DBT", "--quiet"};
        if (erase) args.push_back("--erase");
        RunningCommand command(args, CommandSetup{dir_.string(), held.env(), {}, {}});
        ASSERT_TRUE(held.waitHeld()) << "the file was never read";
        fs::resize_file(path("CUT.DBT"), 5 * BLOCK);
        held.release();
        EXPECT_EQ(command.finish(), 5);
        EXPECT_EQ(linesOf(command.err()).at(0),
                  "memoscan: CUT.DBT: it got shorter during the scan, from " + std::to_string(memo.size()) +
                      " bytes to " + std::to_string(5 * BLOCK) + " (error 5)");
        EXPECT_EQ(fs::file_size(path("CUT.DBT")), 5 * BLOCK);
    }
}

// A file cut between the erase's length check and its write, where the
// cleansings are written (the mapping refused, io_uring too, so that the
// held library sees the write): that one write lengthens it again, as POSIX
// lets it, and no other; the scan stops and says what it knows.
TEST_F(ScanCommandTest, AnEraseCutUnderItsWritesStopsAndSaysItMayHaveLengthenedIt) {
    std::string memo = block(std::string("\x28\0\0\0", 4), '\0');
    for (int b = 1; b < 40; ++b)
        memo += block("memo text" + EOM + junk(300, b), 'g');
    const std::string from = "memoscan: CUT.DBT: ";
    const std::string lengthened = from + "it was cut during the erase, from " + std::to_string(memo.size()) +
                                   " bytes; cleansings written behind the cut may have lengthened it again, to the " +
                                   std::to_string(2 * BLOCK) + " it has now (error 5)";
    struct Case {
        std::size_t cutTo;  // while the first write, block 1's, is held
        std::string said;
        std::string summary;  // how it begins
        std::size_t lengthAfter;
    };
    const Case cases[] = {
        // Before the held write's block: that write lengthened it again.
        {BLOCK, lengthened, from + "2 blocks scanned, 1 cleansed,", 2 * BLOCK},
        // Behind it: a cut, which the erase meets at the first block gone.
        {20 * BLOCK, from + "it got shorter during the scan, from 20480 bytes to 10240 (error 5)",
         from + "20 blocks scanned, 19 cleansed,", 20 * BLOCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutTo);
        writeFile("CUT.DBT", memo);
        HeldWrites held;
        RunningCommand command({NO_IO_URING_PATH, MEMOSCAN, "CUT.DBT", "--quiet", "--erase"},
                               CommandSetup{dir_.string(), held.env(), {}, {}});
        ASSERT_TRUE(held.waitHeld()) << "nothing was written";
        fs::resize_file(path("CUT.DBT"), c.cutTo);
        held.release();
        EXPECT_EQ(command.finish(), 5);
        const std::vector<std::string> lines = linesOf(command.err());
        ASSERT_EQ(lines.size(), 2u) << command.err();
        EXPECT_EQ(lines[0], c.said);
        EXPECT_EQ(lines[1].substr(0, c.summary.size()), c.summary);
        EXPECT_EQ(fs::file_size(path("CUT.DBT")), c.lengthAfter);
    }
}

// A stop that comes during the erase's last writes, after the last
// boundary: the work is done, and the program still ends by the signal, so
// that a shell loop that sent it stops.
TEST_F(ScanCommandTest, AStopDuringTheLastWritesStillEndsTheProgramByIt) {
    std::string memo = block(std::string("\x04\0\0\0", 4), '\0');
    for (int b = 1; b < 4; ++b)
        memo += block("memo text" + EOM + junk(300, b), 'g');
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        writeFile("STOP.DBT", memo);
        HeldWrites held;
        RunningCommand command({NO_IO_URING_PATH, MEMOSCAN, "STOP.DBT", "--quiet", "--erase"},
                               CommandSetup{dir_.string(), held.env(), {}, {}});
        ASSERT_TRUE(held.waitHeld()) << "nothing was written";
        command.signal(sig);
        // The signal's watcher has taken it well before the write goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held.release();
        EXPECT_EQ(command.finish(), 128 + sig) << command.err();
    }
}

// A listing pipe or a printer FIFO that stays full: the stop still acts,
// however often the write was already cut short.
TEST_F(ScanCommandTest, AStopSignalActsWhileTheListingOrThePrinterWaits) {
    writeSparseMemo(path("BIG.DBT"), 64 * 1024, 64, block("memo text" + EOM + junk(300, 1), 'g'));
    ASSERT_EQ(::mkfifo(path("PRINTER").c_str(), 0600), 0);
    // A reader that never reads: the FIFO fills and stays full.
    const Fd reader(::open(path("PRINTER").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"the listing", {MEMOSCAN, "BIG.DBT"}, {}},
        {"the printer", {MEMOSCAN, "BIG.DBT", "--print", "--quiet"}, {"MEMOKIT_PRINTER=" + path("PRINTER").string()}},
    };
    for (const Case& c : cases) {
        for (int sig : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(c.what) + ", " + strsignal(sig));
            RunningCommand command(c.args, CommandSetup{dir_.string(), c.env, {}, {}});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // long enough to fill either
            ASSERT_FALSE(command.waitUnread(0).has_value()) << "the scan did not wait";
            command.signal(sig);
            const auto status = command.waitUnread(3000);
            ASSERT_TRUE(status.has_value()) << "the signal waited for the reader";
            EXPECT_EQ(*status, 128 + sig);
        }
    }
}

// A stop signal while the print queue takes the listing: lp is killed before
// it sees the end of its input, so the part it holds is never queued.
TEST_F(ScanCommandTest, AStopSignalDropsThePrintJobUnderWay) {
    writeSparseMemo(path("BIG.DBT"), 64 * 1024, 64, block("memo text" + EOM + junk(300, 1), 'g'));
    fs::create_directory(path("bin"));
    // An lp that is slow to start reading, then queues what it read.
    writeFile("bin/lp",
              "#!/bin/sh\nsleep 0.5\ncat > \"$(dirname \"$0\")/job.part\" && "
              "mv \"$(dirname \"$0\")/job.part\" \"$(dirname \"$0\")/job\"\n");
    fs::permissions(path("bin/lp"), fs::perms::owner_all);
    RunningCommand command(
        {MEMOSCAN, "BIG.DBT", "--print", "--quiet"},
        CommandSetup{dir_.string(), {"PATH=" + path("bin").string() + ":/usr/bin:/bin", "MEMOKIT_PRINTER"}, {}, {}});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pipe to lp fills
    ASSERT_FALSE(command.waitUnread(0).has_value()) << "the scan did not wait";
    command.signal(SIGTERM);
    EXPECT_EQ(command.finish(), 128 + SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // past the slow start
    EXPECT_FALSE(fs::exists(path("bin/job"))) << "the partial listing was queued";
}

TEST_F(ScanCommandTest, AReaderThatGoesAwayEndsTheListingAsSigpipe) {
    writeSparseMemo(path("BIG.DBT"), 64 * 1024, 64, block("memo" + EOM + junk(100, 2), 'g'));
    RunningCommand command({MEMOSCAN, "BIG.DBT"}, CommandSetup{dir_.string(), {}, {}, {}});
    while (command.out().size() < 1000 && command.pump(100)) {
    }
    EXPECT_EQ(command.out().substr(0, 10), "======> 0\n");
    command.closeStdout();  // as "| head" does
    const auto status = command.finish();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + SIGPIPE);
    EXPECT_EQ(command.err(), "") << "no failure report for a reader gone";
}

// ---------------------------------------------------------------------------
// The progress bar.

// The printer is a FIFO that the test empties only after a while, or slowly,
// so the run surely lasts longer than the half second before a bar may show.
class SlowPrinter {
public:
    explicit SlowPrinter(const fs::path& fifo) {
        if (::mkfifo(fifo.c_str(), 0600) == 0) fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~SlowPrinter() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ready() const { return fd_ >= 0; }
    // Reads what the program printed, up to `limit` bytes in all.
    void drain(std::size_t limit = SIZE_MAX) {
        char buf[65536];
        ssize_t n;
        while (printed_ < limit && (n = ::read(fd_, buf, std::min(sizeof buf, limit - printed_))) > 0)
            printed_ += static_cast<std::size_t>(n);
    }
    std::size_t printed() const { return printed_; }

private:
    int fd_ = -1;
    std::size_t printed_ = 0;
};

TEST_F(ScanCommandTest, ProgressBarOnAStandardErrorTerminalOnly) {
    const std::string garbage = block("memo" + EOM + junk(100, 2), 'g');
    const std::string clean = block("memo" + EOM + EOM, '\0');
    const std::string summary = "memoscan: MEMO.DBT: 2048 blocks scanned, 128 cleansed, " +
                                std::to_string(128 * changedBytes(garbage, clean)) + " bytes changed";
    const std::vector<std::string> args = {MEMOSCAN, "--quiet", "--print", "--erase", "MEMO.DBT"};
    writeSparseMemo(path("MEMO.DBT"), 2048, 16, garbage);
    {
        SlowPrinter printer(path("PRN"));
        ASSERT_TRUE(printer.ready());
        PtySession::Options opts;
        opts.cwd = dir_.string();
        opts.stdinIsTty = false;
        opts.stdoutIsTty = false;
        opts.env = {"MEMOKIT_PRINTER=" + path("PRN").string()};
        PtySession s(args, opts);
        // Until the bar shows, the printer takes a quarter of a mebibyte a
        // second: the run, a mebibyte of print, lasts seconds longer than the
        // half second before a bar may show (however late a loaded machine
        // starts the program), with the screen looked at every 5 ms. Then it
        // takes all it is sent.
        const auto started = std::chrono::steady_clock::now();
        const auto allowed = [&] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            return static_cast<std::size_t>(ms.count()) * 256;
        };
        bool barSeen = false;
        while (!s.exitStatus()) {
            printer.drain(barSeen ? SIZE_MAX : allowed());
            s.pump(5);
            barSeen = barSeen || s.rowText(1).find("% [") != std::string::npos;
        }
        ASSERT_EQ(s.waitExit(), 0);
        EXPECT_TRUE(barSeen) << "no bar on the terminal";
        EXPECT_NE(s.rawOutput().find("\rMEMO.DBT "), std::string::npos) << "the bar names the file";
        EXPECT_EQ(s.rowText(1), padded(summary)) << "the bar is erased before the summary\n" << s.screenText();
        EXPECT_GT(printer.printed(), 2048u * 6 * 82);
    }

    // The same run with standard error in a file: no bar in it.
    fs::remove(path("PRN"));
    writeSparseMemo(path("MEMO.DBT"), 2048, 16, garbage);
    SlowPrinter printer(path("PRN"));
    ASSERT_TRUE(printer.ready());
    CommandSetup setup{dir_.string(), {"MEMOKIT_PRINTER=" + path("PRN").string()}, {}, path("errors.txt").string()};
    RunningCommand command(args, setup);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    while (command.pump(5))
        printer.drain();
    EXPECT_EQ(command.finish(), 0);
    EXPECT_EQ(readFile("errors.txt"), summary + "\n");
}

}  // namespace
}  // namespace memokit::test
