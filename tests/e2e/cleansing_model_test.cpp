// memoscan held against a model of its block loop written here, block by
// block: read the block's 512 bytes, decide its cleansing, write the second
// 26, then the fill, one write each (none at all when the block is already
// in its cleansed form), then show the block. The program reads in runs and
// batches its writes, through io_uring or, where that is refused, one pwrite
// each; over a table of files, ranges, file size limits (a write past the
// limit is cut short there, as on a disk that fills up) and a small file
// system that fills up, it must leave the same bytes, stop with the same
// code at the same step, list or show the same blocks, and write no byte
// that the model does not write.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/held_writes.h"
#include "e2e/program_fixture.h"
#include "support/command_run.h"
#include "support/test_support.h"

namespace memokit::test {
namespace {

constexpr std::int64_t BLOCK = 512;
constexpr char EOM = '\x1a';
constexpr int DISK_FULL = 61;
constexpr int AT_SECOND_END_BYTE = 730;
constexpr int AT_FILL = 740;

// ---------------------------------------------------------------------------
// The model.

struct Write {
    std::int64_t from;
    std::int64_t to;
    int location;
};

struct Shown {
    float number;
    std::string bytes;  // the block as the file holds it once it is done
};

struct Outcome {
    std::string file;
    int code = 0;  // 0: the scan ran to its end
    int location = 0;
    std::vector<Shown> shown;
    std::vector<Write> writes;  // every write of the run, the failing one last
    std::int64_t cleansed = 0;
    std::int64_t changed = 0;
};

constexpr std::int64_t PAGE = 4096;

// What the file system lets a write take: a file size limit (a write past
// it is cut short there), or a number of free pages for writes into the
// file's holes (a page that holds data is written over in place).
struct Space {
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> freePages;
    std::set<std::int64_t> pages;  // the pages that hold data
};

// A write of the bytes from `from` to `to`: those the file system takes go
// in; false when it does not take them all.
bool writeUnder(std::string& file, std::int64_t from, std::int64_t to, char value, Space& space) {
    std::int64_t stop = space.limit ? std::min(to, std::max(from, *space.limit)) : to;
    if (space.freePages) {
        for (std::int64_t page = from / PAGE; page * PAGE < stop; ++page) {
            if (space.pages.count(page) != 0) continue;
            if (*space.freePages == 0) {
                stop = std::max(from, page * PAGE);
                break;
            }
            --*space.freePages;
            space.pages.insert(page);
        }
    }
    for (std::int64_t i = from; i < stop; ++i)
        file[static_cast<std::size_t>(i)] = value;
    return stop == to;
}

Outcome modelOn(std::string file, float from, float to, bool erase, Space space) {
    Outcome out;
    for (float number = from; !(number > to); number += 1) {
        const auto offset = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(number * BLOCK)));
        const std::string before = file.substr(static_cast<std::size_t>(offset), BLOCK);
        if (static_cast<std::int64_t>(before.size()) < BLOCK) {
            out.code = 5;  // no byte to read; the range checks keep this from happening
            break;
        }
        const std::size_t end = before.find(EOM);
        // The header's next-free-block number must stay: a window that starts
        // inside block 0 is never cleansed, nor one whose end byte ends it.
        // A cleansing that would change no byte is not written at all.
        const bool changes = end != std::string::npos && end + 1 < static_cast<std::size_t>(BLOCK) &&
                             (before[end + 1] != EOM || before.find_first_not_of('\0', end + 2) != std::string::npos);
        if (erase && offset >= BLOCK && changes) {
            const std::int64_t mark = offset + static_cast<std::int64_t>(end) + 1;
            out.writes.push_back({mark, mark + 1, AT_SECOND_END_BYTE});
            if (!writeUnder(file, mark, mark + 1, EOM, space)) {
                out.code = DISK_FULL;
                out.location = AT_SECOND_END_BYTE;
                break;
            }
            if (mark + 1 < offset + BLOCK) {
                out.writes.push_back({mark + 1, offset + BLOCK, AT_FILL});
                if (!writeUnder(file, mark + 1, offset + BLOCK, '\0', space)) {
                    out.code = DISK_FULL;
                    out.location = AT_FILL;
                    break;
                }
            }
            ++out.cleansed;
        }
        Shown shown{number, file.substr(static_cast<std::size_t>(offset), BLOCK)};
        for (std::size_t i = 0; i < before.size(); ++i)
            out.changed += before[i] != shown.bytes[i] ? 1 : 0;
        out.shown.push_back(std::move(shown));
    }
    out.file = std::move(file);
    return out;
}

Outcome model(std::string file, float from, float to, bool erase, std::optional<std::int64_t> limit = {}) {
    Space space;
    space.limit = limit;
    return modelOn(std::move(file), from, to, erase, space);
}

// The console number format of the block numbers used here (whole ones and
// halves), without its blanks: 3, .5, 1.5.
std::string numberText(float number) {
    const auto whole = static_cast<std::int64_t>(number);
    const bool half = static_cast<float>(whole) != number;
    return (whole == 0 && half ? "" : std::to_string(whole)) + (half ? ".5" : "");
}

// The characters of one block, 80 to a row, in UTF-8 as the screen and the
// listing show them.
std::vector<std::string> displayRows(const std::string& bytes) {
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < bytes.size(); at += 80) {
        std::string row;
        for (const unsigned char b : bytes.substr(at, 80)) {
            if (b == 26) {
                row += "\xc2\xbb";
            } else {
                row += (b >= 32 && b <= 126) ? static_cast<char>(b) : ' ';
            }
        }
        rows.push_back(row);
    }
    return rows;
}

std::string listingOf(const Outcome& o) {
    std::string text;
    for (const Shown& s : o.shown) {
        text += "======> " + numberText(s.number) + "\n";
        for (const std::string& row : displayRows(s.bytes))
            text += row + "\n";
        text += "\n";
    }
    return text;
}

// The rows the blocks and the report take on the screen, the last one the
// report's (or the empty row the cursor stands on after the last block).
std::vector<std::string> screenRowsOf(const Outcome& o) {
    std::vector<std::string> rows;
    for (const Shown& s : o.shown) {
        rows.push_back("======> " + numberText(s.number) + " ");
        for (const std::string& row : displayRows(s.bytes))
            rows.push_back(row);
        rows.emplace_back();
    }
    if (o.code != 0) {
        rows.emplace_back();
        rows.push_back("Error " + std::to_string(o.code) + "  at pgm-ctr: " + std::to_string(o.location) + " ");
    } else {
        rows.emplace_back();
    }
    return rows;
}

// A row of UTF-8 text padded with blanks to the screen's 80 cells.
std::string paddedCells(std::string row) {
    std::size_t cells = 0;
    for (const unsigned char c : row)
        cells += (c & 0xc0) != 0x80 ? 1 : 0;
    row.append(cells < 80 ? 80 - cells : 0, ' ');
    return row;
}

std::string countWords(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---------------------------------------------------------------------------
// The files.

// Deterministic bytes: a small linear congruential generator.
class Bytes {
public:
    explicit Bytes(std::uint32_t seed) : state_(seed) {}
    unsigned next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 24;
    }
    // Any byte but 26.
    char other() {
        const unsigned b = next();
        return static_cast<char>(b == 26 ? 'j' : b);
    }

private:
    std::uint32_t state_;
};

enum class Kind { Garbage, Clean, NoEnd, Mixed };

// A header block whose next-free-block number holds a 26, then `blocks`
// memo blocks of the kind, then `tail` bytes with an end byte and garbage.
std::string memoFile(Kind kind, int blocks, int tail, std::uint32_t seed) {
    Bytes r(seed);
    std::string file(BLOCK, '\0');
    file[0] = static_cast<char>(blocks + 1);
    file[1] = EOM;
    for (int i = 4; i < BLOCK; ++i)
        file[static_cast<std::size_t>(i)] = r.next() % 7 == 0 ? EOM : r.other();
    for (int k = 1; k <= blocks; ++k) {
        // End bytes anywhere, the block's last two places included.
        const int end = k % 17 == 0 ? 510 : k % 19 == 0 ? 511 : static_cast<int>(r.next() * 2) % BLOCK;
        Kind blockKind = kind;
        if (kind == Kind::Mixed) blockKind = static_cast<Kind>(k % 3);
        std::string b(BLOCK, '\0');
        for (int i = 0; i < BLOCK; ++i) {
            char c = r.other();
            if (blockKind != Kind::NoEnd && i == end) c = EOM;
            if (blockKind != Kind::NoEnd && i > end) {
                if (blockKind == Kind::Clean) {
                    c = i == end + 1 ? EOM : '\0';
                } else if (r.next() % 11 == 0) {
                    c = EOM;  // a later end byte counts for nothing
                }
            }
            b[static_cast<std::size_t>(i)] = c;
        }
        file += b;
    }
    for (int i = 0; i < tail; ++i)
        file += i == tail / 3 ? EOM : r.other();
    return file;
}

struct Case {
    const char* what;
    std::string file;
    float from, to;
    bool erase;
};

std::vector<Case> cases() {
    // 300 memo blocks: more than one of the program's runs of 256 blocks.
    const std::string garbage = memoFile(Kind::Garbage, 300, 0, 1);
    return {
        {"every block garbage", garbage, 0, 300, true},
        {"already clean", memoFile(Kind::Clean, 300, 0, 2), 0, 300, true},
        {"no 26 anywhere", memoFile(Kind::NoEnd, 300, 0, 3), 0, 300, true},
        {"clean, garbage and no end mixed", memoFile(Kind::Mixed, 300, 0, 4), 1, 299, true},
        {"windows from 1.5", garbage, 1.5, 299.5, true},
        {"windows from 0.5, the first one in the header", garbage, 0.5, 40.5, true},
        {"a tail behind the last block", memoFile(Kind::Garbage, 40, 300, 5), 0, 40, true},
        {"windows that end inside the tail", memoFile(Kind::Garbage, 40, 300, 6), 0.5, 40.5, true},
        {"without erasing", garbage, 0, 300, false},
    };
}

// File size limits that stop the model at chosen bytes: at the second 26
// of chosen cleansings, at the first byte of their fill, in its middle and
// at its end.
std::vector<std::int64_t> limitsFor(const Outcome& whole) {
    std::vector<std::int64_t> limits;
    std::vector<std::int64_t> marks;
    for (const Write& w : whole.writes) {
        if (w.location == AT_SECOND_END_BYTE) marks.push_back(w.from);
    }
    if (marks.empty()) return {BLOCK * 2, BLOCK * 3 + 100};  // nothing is written: no limit is reached
    for (const std::size_t pick : {std::size_t{0}, std::size_t{1}, marks.size() / 2, marks.size() - 1}) {
        if (pick >= marks.size()) continue;
        const std::int64_t mark = marks[pick];
        const std::int64_t end = (mark / BLOCK + 1) * BLOCK;  // whole-block windows; halves end earlier
        limits.insert(limits.end(), {mark, mark + 1, (mark + end) / 2});
    }
    // The end of a block's fill: the next cleansing is the one that fails.
    for (const Write& w : whole.writes) {
        if (w.location == AT_FILL) {
            limits.push_back(w.to);
            break;
        }
    }
    return limits;
}

// prlimit, found as a shell finds it; empty when this machine has none.
std::string prlimitPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, to - from) + "/prlimit";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return {};
}

class CleansingModelTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        prlimit_ = prlimitPath();
        if (prlimit_.empty()) GTEST_SKIP() << "no prlimit here to set a file size limit";
    }

    // Erasing MEMO.DBT by plain writes, the first one held (HeldWrites) so
    // that the test can change the file while the run waits.
    const std::vector<std::string> HELD_ERASE{NO_IO_URING_PATH, MEMOSCAN, "MEMO.DBT", "--erase", "--quiet"};
    CommandSetup heldSetup(const HeldWrites& held) const {
        CommandSetup setup;
        setup.cwd = dir_.string();
        setup.env = held.env();
        return setup;
    }

    // How the program's cleansings reach the file: stores into a mapping of
    // it; io_uring where no mapping can be had (refused, as the preloaded
    // library refuses it); one pwrite each where io_uring is refused too (by
    // a system call filter).
    enum class Way { Mapped, Ring, OneByOne };

    // The command line under a file size limit; compares everything with
    // the model. Written one by one, the program's writes are seen too:
    // with no limit, exactly the model's, each cleansing's second 26 and
    // fill in one.
    // Returns the step the model stops at, 0 for none.
    // io_uring_submit takes one request fewer than it was given.
    bool shortSubmit_ = false;

    int expectCommandAsModel(const Case& c, std::optional<std::int64_t> limit, bool quiet, Way way = Way::Mapped) {
        const bool ioUring = way != Way::OneByOne;
        const Outcome expected = model(c.file, c.from, c.to, c.erase, limit);
        writeFile("MEMO.DBT", c.file);
        std::vector<std::string> argv;
        if (!ioUring) argv.push_back(NO_IO_URING_PATH);
        if (limit) argv.insert(argv.end(), {prlimit_, "--fsize=" + std::to_string(*limit)});
        argv.insert(argv.end(), {MEMOSCAN, "MEMO.DBT", "--from", numberText(c.from), "--to", numberText(c.to)});
        if (c.erase) argv.push_back("--erase");
        if (quiet) argv.push_back("--quiet");
        CommandSetup setup;
        setup.cwd = dir_.string();
        const HeldWrites seen(false);
        if (way != Way::Mapped) setup.env = seen.env();
        if (shortSubmit_) {
            setup.env = seen.env();
            setup.env.push_back("MEMOKIT_SHORT_SUBMIT=1");
        }
        const CommandResult r = runCommand(argv, setup);
        if (!ioUring && !limit && r.status == 0) {
            std::vector<std::pair<long long, long long>> writes;
            for (const Write& w : expected.writes) {
                if (!writes.empty() && writes.back().first + writes.back().second == w.from && w.location == AT_FILL) {
                    writes.back().second += w.to - w.from;
                } else {
                    writes.emplace_back(w.from, w.to - w.from);
                }
            }
            EXPECT_EQ(seen.writes(), writes) << "a byte written that the rule does not set";
        }

        EXPECT_TRUE(r.status.has_value()) << "the program did not end";
        if (!r.status) return expected.location;
        EXPECT_EQ(*r.status, expected.code) << r.err;
        EXPECT_TRUE(readFile("MEMO.DBT") == expected.file) << "the file differs from the model's";
        EXPECT_TRUE(r.out == (quiet ? "" : listingOf(expected))) << "the listing differs from the model's";
        std::string summary =
            "memoscan: MEMO.DBT: " + countWords(static_cast<std::int64_t>(expected.shown.size()), "block", "blocks") +
            " scanned";
        if (c.erase) {
            summary += ", " + std::to_string(expected.cleansed) + " cleansed, " +
                       countWords(expected.changed, "byte", "bytes") + " changed";
        }
        const std::string failure =
            expected.code == 0 ? "" : "memoscan: MEMO.DBT: disk full or file size limit (error 61)\n";
        EXPECT_EQ(r.err, failure + summary + "\n");
        return expected.location;
    }

    // The dialogue under a file size limit: the file, the code and step of
    // the report, and the rows of the blocks and the report on the screen.
    // Returns the step the model stops at, 0 for none.
    int expectDialogueAsModel(const Case& c, std::optional<std::int64_t> limit) {
        const Outcome expected = model(c.file, c.from, c.to, c.erase, limit);
        expectDialogue(c, limit, expected);
        return expected.location;
    }

    void expectDialogue(const Case& c, std::optional<std::int64_t> limit, const Outcome& expected) {
        writeFile("MEMO.DBT", c.file);
        std::vector<std::string> argv;
        if (limit) argv = {prlimit_, "--fsize=" + std::to_string(*limit)};
        argv.push_back(MEMOSCAN);
        auto s = startCommand(argv);
        const std::vector<std::pair<int, std::string>> answers = {
            {10, "MEMO.DBT"}, {14, numberText(c.from)}, {16, numberText(c.to)}, {18, c.erase ? "Y" : "N"}, {20, "N"}};
        for (const auto& [row, text] : answers) {
            ASSERT_TRUE(s->waitForText(row, "? ")) << s->screenText();
            answer(*s, text);
        }
        expectExit(*s, expected.code, 20000);
        EXPECT_TRUE(readFile("MEMO.DBT") == expected.file) << "the file differs from the model's";

        const std::vector<std::string> rows = screenRowsOf(expected);
        // The last of them: the report's row, or the cursor's after a normal end.
        int last = s->cursor().first;
        if (expected.code != 0) {
            last = 0;
            for (int row = 1; row <= 25; ++row) {
                if (s->rowText(row).rfind("Error ", 0) == 0) last = row;
            }
            ASSERT_GT(last, 0) << "no report\n" << s->screenText();
            EXPECT_NE(s->capturedStderr().find("error 61 (disk full or file size limit) at step " +
                                               std::to_string(expected.location)),
                      std::string::npos)
                << s->capturedStderr();
        }
        for (int i = 0; i < static_cast<int>(rows.size()) && last - i >= 1; ++i) {
            const int row = last - i;
            EXPECT_EQ(s->rowText(row), paddedCells(rows[rows.size() - 1 - static_cast<std::size_t>(i)]))
                << "row " << row << "\n"
                << s->screenText();
        }
        if (static_cast<int>(rows.size()) < last) {
            // Above the blocks: the dialogue's processing notice, no block.
            EXPECT_EQ(s->rowText(last - static_cast<int>(rows.size())).find("======>"), std::string::npos)
                << s->screenText();
        }
    }

    std::string prlimit_;
};

TEST_F(CleansingModelTest, TheModelMeetsTheCleansingRules) {
    // The model itself on the rules' own cases, so that the comparisons
    // below compare with the rules and not with a second copy of a mistake.
    std::string header(BLOCK, 'h');
    header[1] = EOM;
    const std::string garbage = std::string(100, 'x') + EOM + std::string(411, 'q');
    const std::string at510 = std::string(510, 'y') + EOM + "g";
    const std::string at511 = std::string(511, 'z') + EOM;
    const Outcome o = model(header + garbage + at510 + at511, 0, 3, true);
    EXPECT_EQ(o.file.substr(0, BLOCK), header);
    EXPECT_EQ(o.file.substr(BLOCK, BLOCK), std::string(100, 'x') + EOM + EOM + std::string(410, '\0'));
    EXPECT_EQ(o.file.substr(2 * BLOCK, BLOCK), std::string(510, 'y') + EOM + EOM);
    EXPECT_EQ(o.file.substr(3 * BLOCK, BLOCK), at511);
    ASSERT_EQ(o.writes.size(), 3u);  // the second 26 and the fill of block 1, the second 26 of block 2
    EXPECT_EQ(o.writes[1].from, BLOCK + 102);
    EXPECT_EQ(o.writes[2].to, 2 * BLOCK + 512);
    EXPECT_EQ(o.changed, 411 + 1);

    const Outcome cut = model(header + garbage, 1, 1, true, BLOCK + 300);
    EXPECT_EQ(cut.code, DISK_FULL);
    EXPECT_EQ(cut.location, AT_FILL);
    EXPECT_TRUE(cut.shown.empty());
    EXPECT_EQ(cut.file.substr(BLOCK, 300), std::string(100, 'x') + EOM + EOM + std::string(198, '\0'));
    EXPECT_EQ(cut.file.substr(BLOCK + 300), std::string(212, 'q'));

    const Outcome half = model(header + garbage + garbage, 1.5, 1.5, true);
    ASSERT_EQ(half.shown.size(), 1u);
    EXPECT_EQ(half.writes.front().from, BLOCK + 512 + 101);  // window 768-1279: its end byte is the second block's
}

TEST_F(CleansingModelTest, TheCommandLineLeavesWhatTheBlockByBlockOrderLeaves) {
    for (const Way way : {Way::Mapped, Way::Ring}) {
        SCOPED_TRACE(way == Way::Mapped ? "stores into a mapping" : "io_uring");
        std::vector<int> stops;
        for (const Case& c : cases()) {
            SCOPED_TRACE(c.what);
            const Outcome whole = model(c.file, c.from, c.to, c.erase);
            EXPECT_EQ(whole.code, 0);
            {
                SCOPED_TRACE("no limit");
                expectCommandAsModel(c, std::nullopt, true, way);
                expectCommandAsModel(c, std::nullopt, false, way);
            }
            for (const std::int64_t limit : limitsFor(whole)) {
                SCOPED_TRACE("file size limit " + std::to_string(limit));
                stops.push_back(expectCommandAsModel(c, limit, true, way));
                expectCommandAsModel(c, limit, false, way);
            }
        }
        // The limits stop the scan at both writes and let it end too.
        for (const int location : {0, AT_SECOND_END_BYTE, AT_FILL})
            EXPECT_NE(std::find(stops.begin(), stops.end(), location), stops.end()) << location;
    }
}

TEST_F(CleansingModelTest, WithoutIoUringTheCommandLineWritesWhatTheModelWrites) {
    // The same table with io_uring refused, as some containers refuse it:
    // one pwrite per cleansing, each only the bytes the rule sets.
    std::vector<int> stops;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        expectCommandAsModel(c, std::nullopt, true, Way::OneByOne);
        for (const std::int64_t limit : limitsFor(model(c.file, c.from, c.to, c.erase))) {
            SCOPED_TRACE("file size limit " + std::to_string(limit));
            stops.push_back(expectCommandAsModel(c, limit, true, Way::OneByOne));
        }
    }
    for (const int location : {0, AT_SECOND_END_BYTE, AT_FILL})
        EXPECT_NE(std::find(stops.begin(), stops.end(), location), stops.end()) << location;
}

TEST_F(CleansingModelTest, WhenTheRingTakesFewerRequestsTheRestAreWrittenToo) {
    // A kernel may take fewer requests than it was handed: those it did not
    // take are written all the same, before the scan says it is done.
    shortSubmit_ = true;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        expectCommandAsModel(c, std::nullopt, true, Way::Ring);
        for (const std::int64_t limit : limitsFor(model(c.file, c.from, c.to, c.erase))) {
            SCOPED_TRACE("file size limit " + std::to_string(limit));
            expectCommandAsModel(c, limit, true, Way::Ring);
        }
    }
}

// Another process rewrites a block between two cleansings while the scan
// runs (the scan's first write held until it has): the scan writes only its
// cleansings, so the new text stays.
TEST_F(CleansingModelTest, BlocksBetweenCleansingsAreNeverWrittenBack) {
    std::string file = memoFile(Kind::Garbage, 6, 0, 9);
    // Block 2 needs no cleansing of its own: its only 26 is its last byte.
    const std::string noEnd = std::string(BLOCK - 1, 'k') + EOM;
    std::copy(noEnd.begin(), noEnd.end(), file.begin() + 2 * BLOCK);
    writeFile("MEMO.DBT", file);
    const std::string rewritten = "new text" + std::string(1, EOM) + std::string(BLOCK - 9, 'n');
    const HeldWrites held;
    RunningCommand command(HELD_ERASE, heldSetup(held));
    ASSERT_TRUE(held.waitHeld()) << "the scan never wrote";
    {
        std::fstream f(path("MEMO.DBT"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(2 * BLOCK);
        f.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
    }
    held.release();
    EXPECT_EQ(command.finish(), 0) << command.err();
    const std::string now = readFile("MEMO.DBT");
    EXPECT_EQ(now.substr(2 * BLOCK, BLOCK), rewritten) << "the old text was written back";
    EXPECT_EQ(now.size(), file.size());
}

// Another process rewrites a block of a later run while the scan's first
// write waits (a run the program may already have read ahead): the block is
// cleansed as it stands after the wait, not as it stood before.
TEST_F(CleansingModelTest, ABlockRewrittenDuringTheWritesIsCleansedAsItStandsThen) {
    const std::string file = memoFile(Kind::Garbage, 300, 0, 10);
    const std::string rewritten = "new text" + std::string(1, EOM) + std::string(BLOCK - 9, 'n');
    const std::string cleansed = "new text" + std::string(2, EOM) + std::string(BLOCK - 10, '\0');
    for (const int block : {280, 299}) {
        SCOPED_TRACE("block " + std::to_string(block));
        writeFile("MEMO.DBT", file);
        const HeldWrites held;
        RunningCommand command(HELD_ERASE, heldSetup(held));
        ASSERT_TRUE(held.waitHeld()) << "the scan never wrote";
        {
            std::fstream f(path("MEMO.DBT"), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(block) * BLOCK);
            f.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
        }
        held.release();
        EXPECT_EQ(command.finish(), 0) << command.err();
        EXPECT_EQ(readFile("MEMO.DBT").substr(static_cast<std::size_t>(block) * BLOCK, BLOCK), cleansed)
            << "cleansed as it stood before the wait";
    }
}

// Another process cuts the file short while the scan's first write waits:
// the cleansings behind the cut are never written, so the file does not
// grow again, and the scan stops at the first block it no longer holds.
TEST_F(CleansingModelTest, AFileCutShortDuringTheWritesDoesNotGrowAgain) {
    // Every block needs cleansing, and all twelve are read and planned in
    // one run before the first write, which is held while the file is cut.
    writeFile("MEMO.DBT", memoFile(Kind::Garbage, 12, 0, 9));
    const std::int64_t cut = 6 * BLOCK + 100;
    const HeldWrites held;
    RunningCommand command(HELD_ERASE, heldSetup(held));
    ASSERT_TRUE(held.waitHeld()) << "the scan never wrote";
    ASSERT_EQ(::truncate(path("MEMO.DBT").c_str(), cut), 0);
    held.release();
    EXPECT_EQ(command.finish(), 5) << command.err();
    EXPECT_EQ(std::filesystem::file_size(path("MEMO.DBT")), static_cast<std::uintmax_t>(cut)) << "the file grew again";
    for (const auto& [offset, length] : held.writes())
        EXPECT_LE(offset + length, cut) << "a write past the cut";
}

TEST_F(CleansingModelTest, TheCommandLineStopsAtEachByteOfACleansingAsTheModel) {
    // Every limit from the block's second 26 to its end, across two blocks
    // that the program writes in one merged request.
    const Case c = cases()[0];
    const Outcome whole = model(c.file, c.from, c.to, c.erase);
    ASSERT_GE(whole.writes.size(), 4u);
    const std::int64_t first = whole.writes[0].from;
    const std::int64_t last = whole.writes[3].to;
    std::vector<int> stops;
    for (std::int64_t limit = first; limit <= last; limit += limit < first + 4 || limit > last - 4 ? 1 : 37) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        stops.push_back(expectCommandAsModel(c, limit, true));
    }
    EXPECT_GT(std::count(stops.begin(), stops.end(), AT_SECOND_END_BYTE), 1);
    EXPECT_GT(std::count(stops.begin(), stops.end(), AT_FILL), 10);
}

TEST_F(CleansingModelTest, TheDialogueShowsAndLeavesWhatTheBlockByBlockOrderDoes) {
    const std::vector<Case> all = cases();
    std::vector<int> stops;
    struct DialogueCase {
        std::size_t which;
        int pick;  // which of limitsFor's limits, -1 for none
    };
    // Whole blocks to the end, and failing in the fill of a later
    // cleansing; halves failing at the first byte of a fill and at a second
    // 26; windows into a tail; clean blocks, which are not written at all,
    // so that a file size limit they would pass stops nothing.
    for (const DialogueCase& d : {DialogueCase{0, -1}, DialogueCase{0, 8}, DialogueCase{4, 1}, DialogueCase{4, 9},
                                  DialogueCase{7, 2}, DialogueCase{1, 1}}) {
        const Case& c = all[d.which];
        const std::vector<std::int64_t> limits = limitsFor(model(c.file, c.from, c.to, c.erase));
        ASSERT_LT(d.pick, static_cast<int>(limits.size()));
        const std::optional<std::int64_t> limit =
            d.pick < 0 ? std::nullopt : std::optional<std::int64_t>(limits[static_cast<std::size_t>(d.pick)]);
        SCOPED_TRACE(std::string(c.what) + ", limit " + (limit ? std::to_string(*limit) : "none"));
        stops.push_back(expectDialogueAsModel(c, limit));
    }
    for (const int location : {0, AT_SECOND_END_BYTE, AT_FILL})
        EXPECT_NE(std::find(stops.begin(), stops.end(), location), stops.end()) << location;
}

// A file with holes on a small tmpfs: a write into a hole needs a new page,
// and the file system runs out after `free` of them. The block-by-block
// writes take new pages only where a cleansing reaches into a hole; the
// program's merged writes must take no more.
TEST_F(CleansingModelTest, OnAFileSystemThatFillsUpTheScanStopsWhereTheModelStops) {
    constexpr int SETUP_FAILED = 254;
    // Eight pages: blocks in pages 0, 2, 4 and 6, holes between.
    std::string file = memoFile(Kind::Garbage, 63, 0, 7);
    std::set<std::int64_t> data;
    for (std::int64_t page = 0; page < 8; ++page) {
        if (page % 2 == 0) {
            data.insert(page);
        } else {
            std::fill_n(file.begin() + page * PAGE, PAGE, '\0');
        }
    }
    // Block 23's only end byte is its last, the last byte of page 2: the
    // window from block 23.5 has its second 26 in the hole behind.
    std::replace(file.begin() + 23 * BLOCK, file.begin() + 24 * BLOCK, EOM, 'e');
    file[24 * BLOCK - 1] = EOM;
    struct DiskCase {
        float from, to;
        std::int64_t free;
    };
    std::vector<int> stops;
    // Whole blocks stay within their pages; windows from 0.5 reach from a
    // page into the hole behind it.
    for (const DiskCase& d : {DiskCase{0, 63, 0}, DiskCase{0.5, 62.5, 0}, DiskCase{0.5, 62.5, 1},
                              DiskCase{0.5, 62.5, 2}, DiskCase{7.5, 62.5, 3}, DiskCase{23.5, 62.5, 0}}) {
        SCOPED_TRACE("blocks " + numberText(d.from) + " to " + numberText(d.to) + ", " + std::to_string(d.free) +
                     " free pages");
        Space space;
        space.freePages = d.free;
        space.pages = data;
        const Outcome expected = modelOn(file, d.from, d.to, true, space);
        stops.push_back(expected.location);

        const std::string disk = path("disk").string();
        std::filesystem::create_directories(disk);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("memokit-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
                _exit(SETUP_FAILED);
            }
            const std::string memo = disk + "/MEMO.DBT";
            const Fd fd(::open(memo.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(file.size())) != 0) _exit(1);
            for (const std::int64_t page : data) {
                if (::pwrite(fd.get(), file.data() + page * PAGE, PAGE, page * PAGE) != PAGE) _exit(1);
            }
            struct statfs before {};
            if (::statfs(disk.c_str(), &before) != 0 || before.f_bsize != PAGE) _exit(1);
            const auto used = static_cast<std::int64_t>(before.f_blocks - before.f_bfree);
            const std::string size = "size=" + std::to_string((used + d.free) * PAGE);
            struct statfs after {};
            if (::mount("memokit-test", disk.c_str(), "tmpfs", MS_REMOUNT, size.c_str()) != 0 ||
                ::statfs(disk.c_str(), &after) != 0 || static_cast<std::int64_t>(after.f_bfree) != d.free) {
                _exit(2);
            }
            CommandSetup setup;
            setup.cwd = disk;
            const CommandResult r = runCommand(
                {MEMOSCAN, "MEMO.DBT", "--erase", "--quiet", "--from", numberText(d.from), "--to", numberText(d.to)},
                setup);
            writeFile("result.err", r.err);
            writeFile("result.status", std::to_string(r.status.value_or(-1)));
            writeFile("result.dbt", readFile("disk/MEMO.DBT"));
            _exit(0);
        }
        int raw = 0;
        ASSERT_EQ(::waitpid(child, &raw, 0), child);
        ASSERT_TRUE(WIFEXITED(raw));
        if (WEXITSTATUS(raw) == SETUP_FAILED) GTEST_SKIP() << "no private tmpfs mount allowed here";
        ASSERT_EQ(WEXITSTATUS(raw), 0) << "1: the file could not be laid out, 2: the disk not made that small";
        EXPECT_EQ(readFile("result.status"), std::to_string(expected.code)) << readFile("result.err");
        EXPECT_TRUE(readFile("result.dbt") == expected.file) << "the file differs from the model's";
        EXPECT_EQ(readFile("result.err")
                      .find("memoscan: MEMO.DBT: " + std::to_string(expected.shown.size()) + " blocks scanned, " +
                            std::to_string(expected.cleansed) + " cleansed"),
                  expected.code == 0 ? 0 : readFile("result.err").find('\n') + 1)
            << readFile("result.err");
    }
    for (const int location : {0, AT_SECOND_END_BYTE, AT_FILL})
        EXPECT_NE(std::find(stops.begin(), stops.end(), location), stops.end()) << location;
}

}  // namespace
}  // namespace memokit::test
