// memocheck's analysis of a memo file against its table's pointers: memo
// ends and spans, the planted faults, unreferenced old text, and the shift
// search with the memoshift answers that undo it. The memo bytes are fed in
// pieces of several sizes, since the program streams the file.
#include "memocheck/memo_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "memocheck/check_report.h"
#include "support/dbf_writer.h"

namespace memokit::memocheck {
namespace {

using test::MemoFileBuilder;
using test::memoPointer;
using test::memoText;
using Kind = Problem::Kind;

constexpr std::size_t BLOCK = 512;

struct Record {
    bool deleted = false;
    std::vector<std::string> fields;  // the memo fields' ten bytes
};

Record memoAt(uint64_t block, bool deleted = false) { return {deleted, {memoPointer(block)}}; }
Record noMemo() { return {false, {std::string(10, ' ')}}; }

CheckResult analyse(const std::vector<Record>& records, const std::string& memo, std::size_t piece = 0,
                    int64_t recordsInHeader = -1, const std::function<void()>& boundary = {}) {
    const uint64_t held = records.size();
    MemoAnalysis analysis(static_cast<int64_t>(memo.size()),
                          recordsInHeader >= 0 ? static_cast<uint64_t>(recordsInHeader) : held, held);
    for (std::size_t r = 0; r < records.size(); ++r) {
        analysis.addRecord(records[r].deleted);
        for (std::size_t f = 0; f < records[r].fields.size(); ++f) {
            analysis.addField(static_cast<uint32_t>(r + 1), records[r].deleted, static_cast<uint16_t>(f),
                              records[r].fields[f]);
        }
    }
    const std::size_t step = piece == 0 ? std::max<std::size_t>(memo.size(), 1) : piece;
    for (std::size_t at = 0; at < memo.size(); at += step)
        analysis.addMemoBytes(std::string_view(memo).substr(at, step));
    return analysis.finish(boundary);
}

// The same, with every run of whole zero blocks handed over as a hole
// (addZeroBytes), as memocheck hands over the holes of a sparse file.
CheckResult analyseWithHoles(const std::vector<Record>& records, const std::string& memo) {
    const uint64_t held = records.size();
    MemoAnalysis analysis(static_cast<int64_t>(memo.size()), held, held);
    for (std::size_t r = 0; r < records.size(); ++r) {
        analysis.addRecord(records[r].deleted);
        for (std::size_t f = 0; f < records[r].fields.size(); ++f)
            analysis.addField(static_cast<uint32_t>(r + 1), records[r].deleted, static_cast<uint16_t>(f),
                              records[r].fields[f]);
    }
    const std::string zeroBlock(BLOCK, '\0');
    std::size_t at = 0;
    while (at < memo.size()) {
        std::size_t zerosTo = at;
        while (zerosTo + BLOCK <= memo.size() && memo.compare(zerosTo, BLOCK, zeroBlock) == 0)
            zerosTo += BLOCK;
        if (zerosTo > at) {
            analysis.addZeroBytes(zerosTo - at);
            at = zerosTo;
        } else {
            const std::size_t piece = std::min(memo.size() - at, BLOCK);
            analysis.addMemoBytes(std::string_view(memo).substr(at, piece));
            at += piece;
        }
    }
    return analysis.finish();
}

// Old text as memocheck counts it: printable bytes other than spaces.
uint64_t printable(const std::string& bytes) {
    return static_cast<uint64_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) { return c > 32 && c <= 126; }));
}

// What memoshift makes of a memo file: `count` blocks (zero ones, or those
// given) inserted after block `after` (-1: before block 0), or `count`
// blocks left out behind it.
std::string shifted(const std::string& memo, int64_t after, int64_t count, bool insert,
                    const std::string& blocks = "") {
    const auto cut = static_cast<std::size_t>((after + 1) * static_cast<int64_t>(BLOCK));
    const std::size_t size = static_cast<std::size_t>(count) * BLOCK;
    if (insert) return memo.substr(0, cut) + (blocks.empty() ? std::string(size, '\0') : blocks) + memo.substr(cut);
    return memo.substr(0, cut) + memo.substr(std::min(memo.size(), cut + size));
}

// The repairs run in their order, as their memoshift commands do.
std::string repaired(std::string memo, const std::vector<Edit>& repairs) {
    for (const Edit& edit : repairs)
        memo = shifted(memo, edit.after, edit.count, edit.insert);
    return memo;
}

// A memo as the readers read it: from its block to the first 26.
std::string memoOf(const std::string& memo, uint64_t block) {
    if (block * BLOCK >= memo.size()) return "(beyond the file)";
    const std::size_t end = memo.find('\x1a', block * BLOCK);
    return memo.substr(block * BLOCK, end == std::string::npos ? std::string::npos : end - block * BLOCK);
}

// "kind record block" for each problem, to compare whole lists at once.
std::vector<std::tuple<Kind, uint32_t, uint64_t>> summary(const CheckResult& result) {
    std::vector<std::tuple<Kind, uint32_t, uint64_t>> out;
    for (const Problem& p : result.problems)
        out.emplace_back(p.kind, p.record, p.block);
    return out;
}

std::string firstProblem(const CheckResult& result) {
    if (result.problems.empty()) return "no problem";
    const Problem& p = result.problems.front();
    return std::string(problemKindName(p.kind)) + " at record " + std::to_string(p.record) + ", block " +
           std::to_string(p.block);
}

// ---------------------------------------------------------------------------
// A healthy table, checked in pieces of every kind of size.

struct Healthy {
    std::vector<Record> records;
    std::string memo;
    uint64_t oldTextBlock = 0;
    uint64_t oldTextBytes = 0;
};

Healthy healthyTable() {
    MemoFileBuilder builder;
    Healthy table;
    auto add = [&](std::size_t length, bool deleted = false) {
        table.records.push_back(memoAt(builder.memo(memoText(length, static_cast<unsigned>(length))), deleted));
    };
    add(10);
    table.records.push_back(noMemo());
    add(509);   // ends with a zero byte behind 26 26
    add(510);   // 26 26 are the block's last bytes
    add(511);   // the first 26 ends the block; the second opens the next, alone
    add(512);   // both 26 open the next block
    add(1800);  // four blocks
    // Old text of an edited memo, which no record points to any more.
    const std::string old = memoText(300, 99) + "\x1a\x1a";
    table.oldTextBlock = builder.block(old);
    table.oldTextBytes = printable(old);
    add(700, true);  // a deleted record's memo still counts
    add(40);
    builder.block("");  // a zero block behind the last memo
    table.memo = builder.bytes();
    return table;
}

class MemocheckHealthyTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MemocheckHealthyTest, FindsNoProblemAndReportsTheOldText) {
    const Healthy table = healthyTable();
    const CheckResult result = analyse(table.records, table.memo, GetParam());
    EXPECT_TRUE(result.problems.empty()) << firstProblem(result);
    EXPECT_TRUE(result.shifts.empty());
    EXPECT_FALSE(result.dbase4Block);
    EXPECT_EQ(result.recordsChecked, table.records.size());
    EXPECT_EQ(result.deletedRecords, 1u);
    EXPECT_EQ(result.memos, table.records.size() - 1);
    EXPECT_EQ(result.memoBlocks, table.memo.size() / BLOCK);
    EXPECT_EQ(result.nextFree, table.memo.size() / BLOCK);
    ASSERT_EQ(result.unreferenced.size(), 1u);
    EXPECT_EQ(result.unreferenced[0].from, table.oldTextBlock);
    EXPECT_EQ(result.unreferenced[0].to, table.oldTextBlock);
    EXPECT_EQ(result.unreferenced[0].textBytes, table.oldTextBytes);
    EXPECT_EQ(result.unreferencedTextBytes, table.oldTextBytes);
    // The old text, the lone second 26 of the 511-byte memo, the zero block.
    EXPECT_EQ(result.unreferencedBlocks, 3u);
    EXPECT_EQ(result.unreferencedEmptyBlocks, 2u);
}

// The memo file handed over whole (0) or in pieces of the given size.
INSTANTIATE_TEST_SUITE_P(Pieces, MemocheckHealthyTest, ::testing::Values(0, 1, 7, 511, 512, 513, 4096),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("whole")
                                                    : "in_pieces_of_" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------------------
// Planted faults.

struct FaultCase {
    const char* name;
    std::vector<Record> records;
    std::string memo;
    std::vector<std::tuple<Kind, uint32_t, uint64_t>> problems;
    int64_t recordsInHeader = -1;
};

// Memos of 1, 3 and 1 blocks at blocks 1, 2 and 5; 6 blocks in all.
MemoFileBuilder threeMemos() {
    MemoFileBuilder builder;
    builder.memo(memoText(100));
    builder.memo(memoText(1200));
    builder.memo(memoText(100));
    return builder;
}

std::vector<FaultCase> faultCases() {
    const std::string memo = threeMemos().bytes();
    MemoFileBuilder endless = threeMemos();
    endless.block(memoText(512));  // text without a 26 up to the file's end
    endless.block(memoText(300));
    MemoFileBuilder withZeroBlock = threeMemos();
    withZeroBlock.block("");
    MemoFileBuilder afterOpenText = threeMemos();
    afterOpenText.block(memoText(512, 5));  // old text whose end is lost
    afterOpenText.memo(memoText(40, 6));
    MemoFileBuilder broken;  // a zero block inside the memo at block 2
    broken.memo(memoText(100));
    broken.block(memoText(512, 7));
    broken.block("");
    broken.memo(memoText(100, 8));
    broken.memo(memoText(100, 9));
    MemoFileBuilder clipper;
    clipper.block(std::string("\x1a\x00\x1a\x00\x00\x00", 6) + "COMSPEC=C:\\COMMAND.COM" + std::string(1, '\0') +
                  "disk full" + std::string(1, '\0'));
    clipper.memo(memoText(100));
    return {
        // Far enough beyond that no shift up to 64 brings it back to a memo.
        {"BeyondTheFile", {memoAt(1), memoAt(400), memoAt(5)}, memo, {{Kind::BeyondFile, 2, 400}}},
        // A field that reads 0 is no memo, as a blank one.
        {"ZeroField", {memoAt(1), memoAt(0, true), memoAt(2), {false, {"         0"}}, memoAt(5)}, memo, {}},
        {"ZeroBlock", {memoAt(1), memoAt(2), memoAt(5), memoAt(6)}, withZeroBlock.bytes(), {{Kind::ZeroBlock, 4, 6}}},
        {"AfterTextWithoutAnEnd", {memoAt(1), memoAt(2), memoAt(5), memoAt(7)}, afterOpenText.bytes(),
         {{Kind::NotAMemoStart, 4, 7}}},
        {"ZeroBlockInsideAMemo", {memoAt(1), memoAt(2), memoAt(5)}, broken.bytes(), {{Kind::BrokenMemo, 2, 2}}},
        // Clipper keeps block 1 for itself: 26 0 26 0 and its own memory.
        {"ClippersBlockOne", {memoAt(1), memoAt(2)}, clipper.bytes(), {{Kind::NotAMemoStart, 1, 1}}},
        {"NextFreeBeyondTheFile",
         {memoAt(1), memoAt(2), memoAt(5)},
         threeMemos().bytes(9),
         {{Kind::NextFreeBeyondFile, NO_RECORD, 9}}},
        {"NotABlockNumber", {memoAt(1), {false, {"    12x   "}}, memoAt(2)}, memo, {{Kind::NotABlockNumber, 2, 0}}},
        {"Shared", {memoAt(1), memoAt(2), memoAt(1), memoAt(5)}, memo, {{Kind::Shared, 3, 1}}},
        {"Overlap", {memoAt(1), memoAt(2), memoAt(3), memoAt(5)}, memo, {{Kind::Overlap, 3, 3}}},
        {"NoEnd", {memoAt(1), memoAt(2), memoAt(5), memoAt(6)}, endless.bytes(), {{Kind::NoEnd, 4, 6}}},
        {"NextFreeTooLow",
         {memoAt(1), memoAt(2), memoAt(5)},
         threeMemos().bytes(5),
         {{Kind::NextFreeTooLow, NO_RECORD, 5}}},
        {"ShortRecordCount", {memoAt(1), memoAt(2), memoAt(5)}, memo, {{Kind::ShortRecordCount, NO_RECORD, 0}}, 7},
    };
}

class MemocheckFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(MemocheckFaultTest, NamesTheRecordAndTheBlock) {
    const FaultCase& c = GetParam();
    for (std::size_t piece : {0, 100}) {
        const CheckResult result = analyse(c.records, c.memo, piece, c.recordsInHeader);
        EXPECT_EQ(summary(result), c.problems) << firstProblem(result);
        EXPECT_TRUE(result.shifts.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, MemocheckFaultTest, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemocheckFaultDetailTest, ProblemsCarryTheOtherMemoAndTheLimits) {
    // Block 5's memo is not referenced: the highest in use is the one at 2.
    // The pointer inside it fits two blocks further on, where that memo
    // lies, so a shift explains it; but no place to leave out two blocks
    // keeps the memo at block 2 whole, so no repair is offered.
    const std::string memo = threeMemos().bytes(4);
    CheckResult result = analyse({memoAt(1), memoAt(2), memoAt(3), memoAt(2, true), memoAt(9)}, memo, 0, 6);
    ASSERT_EQ(result.problems.size(), 6u) << firstProblem(result);
    ASSERT_EQ(result.shifts.size(), 1u);
    EXPECT_EQ(result.shifts[0].shift, -2);
    EXPECT_FALSE(result.shifts[0].repair);
    EXPECT_TRUE(result.repairs.empty());
    EXPECT_EQ(result.problems[3].kind, Kind::Misalignment);
    EXPECT_EQ(result.problems[3].record, 3u);
    result.problems.erase(result.problems.begin() + 3);
    const Problem& shortCount = result.problems[0];
    EXPECT_EQ(shortCount.kind, Kind::ShortRecordCount);
    EXPECT_EQ(shortCount.extra, 5);
    const Problem& nextFree = result.problems[1];
    EXPECT_EQ(nextFree.kind, Kind::NextFreeTooLow);
    EXPECT_EQ(nextFree.block, 4u);
    EXPECT_EQ(nextFree.extra, 4);  // the highest memo in use ends at block 4
    const Problem& overlap = result.problems[2];
    EXPECT_EQ(overlap.kind, Kind::Overlap);
    EXPECT_EQ(overlap.record, 3u);
    EXPECT_EQ(overlap.otherRecord, 2u);
    EXPECT_EQ(overlap.extra, 4);
    const Problem& shared = result.problems[3];
    EXPECT_EQ(shared.kind, Kind::Shared);
    EXPECT_EQ(shared.record, 4u);
    EXPECT_TRUE(shared.deleted);
    EXPECT_EQ(shared.otherRecord, 2u);
    const Problem& beyond = result.problems[4];
    EXPECT_EQ(beyond.kind, Kind::BeyondFile);
    EXPECT_EQ(beyond.block, 9u);
    EXPECT_EQ(beyond.extra, 5);
}

// A short last block counts as a block, as readers read it; a file shorter
// than the header block has none, not a block 0.
TEST(MemocheckFaultDetailTest, AFileShorterThanItsHeaderHasNoBlock) {
    const std::pair<std::string, int64_t> cases[] = {
        {"x", -1}, {std::string(511, '\0'), -1}, {std::string(600, '\0'), 1}};
    for (const auto& [memo, last] : cases) {
        const CheckResult result = analyse({memoAt(2)}, memo);
        ASSERT_FALSE(result.problems.empty()) << memo.size();
        EXPECT_EQ(result.problems[0].kind, Kind::BeyondFile) << memo.size();
        EXPECT_EQ(result.problems[0].extra, last) << memo.size();
        EXPECT_EQ(result.memoBlocks, static_cast<uint64_t>(last + 1)) << memo.size();
    }
}

// The longest memo file the check takes (memocheck refuses a longer one):
// MOST_BLOCKS blocks, the last one short or whole; a byte more is a block
// whose number the check cannot hold.
TEST(MemocheckFaultDetailTest, TheLongestFileHasAsManyBlocksAsAHeaderCounts) {
    constexpr auto MOST = static_cast<int64_t>(MemoAnalysis::MOST_BLOCKS);
    const std::pair<int64_t, bool> cases[] = {
        {(MOST - 1) * 512 + 1, true}, {MOST * 512, true}, {MOST * 512 + 1, false}, {(MOST + 1) * 512, false}};
    for (const auto& [length, taken] : cases)
        EXPECT_EQ(MemoAnalysis::blocksOf(length) <= MemoAnalysis::MOST_BLOCKS, taken) << length;
}

// A file that came shorter than its length said (cut while it was read):
// the blocks that never came read as zeros, as a hole's, and no pointer to
// them reads a block that was never there.
TEST(MemocheckFaultDetailTest, BlocksThatNeverCameReadAsZeros) {
    MemoFileBuilder builder;
    builder.memo(memoText(100));
    builder.memo(memoText(700));
    builder.memo(memoText(100));
    const std::string memo = builder.bytes() + std::string(5 * BLOCK, '\0');
    // (bytes that came, the pointers)
    const std::vector<std::pair<std::size_t, std::vector<Record>>> cases = {
        {2 * BLOCK, {memoAt(1), memoAt(2), memoAt(4), memoAt(6)}},
        {2 * BLOCK + 100, {memoAt(1), memoAt(3), memoAt(7)}},
        {5 * BLOCK, {memoAt(1), memoAt(2), memoAt(4), memoAt(5), memoAt(8)}},
    };
    const ReportNames names{"T.DBF", "T.DBT", {"NOTES"}};
    for (const auto& [came, records] : cases) {
        MemoAnalysis cut(static_cast<int64_t>(memo.size()), records.size(), records.size());
        for (std::size_t r = 0; r < records.size(); ++r) {
            cut.addRecord(false);
            cut.addField(static_cast<uint32_t>(r + 1), false, 0, records[r].fields[0]);
        }
        cut.addMemoBytes(std::string_view(memo).substr(0, came));
        const std::string zeros = memo.substr(0, came) + std::string(memo.size() - came, '\0');
        EXPECT_EQ(jsonReport(cut.finish(), names), jsonReport(analyse(records, zeros), names)) << came;
    }
}

TEST(MemocheckFaultDetailTest, ABlockWithTheDbase4HeaderMakesItAnotherKind) {
    MemoFileBuilder builder;
    builder.memo(memoText(100));
    builder.block(std::string(DBASE4_BLOCK_HEADER) + std::string("\x0c\x00\x00\x00hello", 9));
    const CheckResult result = analyse({memoAt(1), memoAt(2)}, builder.bytes(), 64);
    EXPECT_EQ(result.dbase4Block, 2u);
}

TEST(MemocheckFaultDetailTest, AShortLastBlockIsReadLikeAnyOther) {
    // Perl's XBase ends the file behind the last memo's 26 26.
    MemoFileBuilder builder;
    builder.memo(memoText(600));
    std::string memo = builder.bytes(4);
    memo += memoText(20) + "\x1a\x1a";
    const CheckResult result = analyse({memoAt(1), memoAt(3)}, memo, 300);
    EXPECT_TRUE(result.problems.empty()) << firstProblem(result);
    EXPECT_EQ(result.memoBlocks, 4u);
}

// Old text and empty blocks in turn, no memo among them: one range, so
// that the report stays small however many there are.
TEST(MemocheckFaultDetailTest, EmptyBlocksBetweenOldTextDoNotSplitItsRange) {
    MemoFileBuilder builder;
    builder.memo(memoText(100));
    for (int i = 0; i < 500; ++i) {
        builder.block(std::string(12, 'o'));
        builder.block(std::string());
    }
    builder.memo(memoText(100));
    const CheckResult result = analyse({memoAt(1), memoAt(1002)}, builder.bytes(), 4096);
    ASSERT_EQ(result.unreferenced.size(), 1u);
    EXPECT_EQ(result.unreferenced[0].from, 2u);
    EXPECT_EQ(result.unreferenced[0].to, 1000u);
    EXPECT_EQ(result.unreferenced[0].textBytes, 500u * 12);
    EXPECT_EQ(result.unreferencedBlocks, 1000u);
    EXPECT_EQ(result.unreferencedEmptyBlocks, 500u);
}

// Holes read as the zeros they are: the same report, whatever lies in
// them or points into them (inserted zero blocks, pointers to a zero block,
// memos that run on through zeros, a file that ends in zeros).
TEST(MemocheckFaultDetailTest, AHoleIsCheckedAsTheZerosItHolds) {
    MemoFileBuilder builder;
    const uint64_t first = builder.memo(memoText(700, 1));
    for (int i = 0; i < 300; ++i)
        builder.block(std::string());
    builder.block(std::string(40, 'o'));  // old text between two holes
    for (int i = 0; i < 3; ++i)
        builder.block(std::string());
    const uint64_t second = builder.memo(memoText(900, 2));
    builder.block(memoText(100, 3));  // a memo without its end, then zeros
    for (int i = 0; i < 600; ++i)
        builder.block(std::string());
    const std::string memo = builder.bytes();
    const std::vector<std::vector<Record>> tables = {
        {memoAt(first), memoAt(second)},
        {memoAt(first), memoAt(5), memoAt(second), memoAt(second + 2), memoAt(700)},
        {memoAt(first + 40), memoAt(second - 1), memoAt(2000)},
    };
    for (const auto& records : tables) {
        for (const std::string& file : {memo, shifted(memo, 2, 7, true), shifted(memo, 1, 3, false)}) {
            ReportNames names{"T.DBF", "T.DBT", {"NOTES"}};
            EXPECT_EQ(jsonReport(analyseWithHoles(records, file), names), jsonReport(analyse(records, file), names));
        }
    }
}

// Pieces whose blocks another scanner scanned (as memocheck's thread does
// ahead of the check), among pieces handed over as bytes alone: checked as
// the bytes are, doubled runs across the pieces included.
TEST(MemocheckFaultDetailTest, PiecesScannedAheadAreCheckedAsTheBytesAre) {
    MemoFileBuilder builder;
    std::vector<Record> records;
    for (int i = 0; i < 40; ++i)
        records.push_back(memoAt(builder.memo(memoText(200 + 150 * (i % 5), i))));
    std::string memo = builder.bytes();
    // Copies of a block 1 to 7 blocks before, here and there.
    for (std::size_t at : {9u, 17u, 18u, 40u, 41u, 42u, 60u}) {
        const std::size_t from = at - 1 - at % 7;
        memo.insert(at * BLOCK, memo.substr(from * BLOCK, BLOCK));
    }
    std::vector<ScannedBlock> scanned;
    BlockScanner scanner;
    for (std::size_t b = 0; b < memo.size() / BLOCK; ++b)
        scanned.push_back(scanner.scan(std::string_view(memo).substr(b * BLOCK, BLOCK), b, b, false));
    const ReportNames names{"T.DBF", "T.DBT", {"NOTES"}};
    const std::string plain = jsonReport(analyse(records, memo), names);
    for (std::size_t piece : {1u, 3u, 8u, 13u}) {
        SCOPED_TRACE(piece);
        MemoAnalysis analysis(static_cast<int64_t>(memo.size()), records.size(), records.size());
        for (std::size_t r = 0; r < records.size(); ++r) {
            analysis.addRecord(false);
            analysis.addField(static_cast<uint32_t>(r + 1), false, 0, records[r].fields[0]);
        }
        for (std::size_t b = 0, n = 0; b * BLOCK < memo.size(); b += piece, ++n) {
            const std::string_view bytes = std::string_view(memo).substr(b * BLOCK, piece * BLOCK);
            if (n % 3 == 2) {
                analysis.addMemoBytes(bytes);
            } else {
                analysis.addMemoBytes(bytes, scanned.data() + b);
            }
        }
        EXPECT_EQ(jsonReport(analysis.finish(), names), plain);
    }
}

// ---------------------------------------------------------------------------
// Shifts: one model of the whole file.

// Ten records with memos of 2, 3, 2 (deleted), 2, 1, 3, 1, 4, 1 and 2
// blocks at blocks 1, 3, 7, 9, 11, 12, 15, 16, 20 and 21, with old text
// (ending in its 26) in block 6, as a table edited in dBase has them.
struct Layout {
    std::vector<Record> records;
    std::string memo;
};

Layout mixedMemos() {
    MemoFileBuilder builder;
    Layout layout;
    const std::pair<std::size_t, bool> memos[] = {{700, false},  {1200, false}, {0, false},    {900, true},
                                                  {600, false},  {100, false},  {1500, false}, {300, false},
                                                  {2000, false}, {50, false},   {800, false}};
    unsigned seed = 1;
    for (const auto& [length, deleted] : memos) {
        if (length == 0) {
            builder.block(memoText(200, 99) + "\x1a\x1a");
            continue;
        }
        layout.records.push_back(memoAt(builder.memo(memoText(length, seed++)), deleted));
    }
    layout.memo = builder.bytes();
    return layout;
}

// Blocks of every byte value, as a bad copy leaves them.
std::string garbage(std::size_t blocks) {
    std::string out(blocks * BLOCK, '\0');
    unsigned state = 7;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return out;
}

struct Damage {
    int64_t after;
    int64_t count;
    bool insert;
    std::string blocks;     // inserted ones; zero blocks when empty
    int64_t copyFrom = -1;  // or a copy of the blocks from this one on
};

struct ShiftCase {
    const char* name;
    std::vector<Damage> damage;  // applied in order
    std::size_t repairs;
    std::vector<uint32_t> lost;  // records whose memo the damage destroyed
};

class MemocheckShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(MemocheckShiftTest, TheRepairsBringEveryMemoBack) {
    const ShiftCase& c = GetParam();
    const Layout layout = mixedMemos();
    ASSERT_TRUE(analyse(layout.records, layout.memo).shifts.empty());
    std::string damaged = layout.memo;
    for (const Damage& d : c.damage) {
        const std::string blocks =
            d.copyFrom >= 0 ? damaged.substr(static_cast<std::size_t>(d.copyFrom) * BLOCK,
                                             static_cast<std::size_t>(d.count) * BLOCK)
                            : d.blocks;
        damaged = shifted(damaged, d.after, d.count, d.insert, blocks);
    }
    for (std::size_t piece : {0, 333}) {
        const CheckResult result = analyse(layout.records, damaged, piece);
        ASSERT_FALSE(result.shifts.empty()) << firstProblem(result);
        ASSERT_EQ(result.repairs.size(), c.repairs) << textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
        for (std::size_t i = 1; i < result.repairs.size(); ++i)
            EXPECT_GT(result.repairs[i - 1].after, result.repairs[i].after) << "from the end backwards";
        std::vector<uint32_t> lost;
        for (const Shift& shift : result.shifts) {
            EXPECT_FALSE(shift.uncertain) << shift.fromBlock;
            lost.insert(lost.end(), shift.recordsLost.begin(), shift.recordsLost.end());
        }
        EXPECT_EQ(lost, c.lost);
        const std::string fixed = repaired(damaged, result.repairs);
        for (std::size_t r = 0; r < layout.records.size(); ++r) {
            const uint64_t block = std::stoull(layout.records[r].fields[0]);
            if (std::find(c.lost.begin(), c.lost.end(), r + 1) != c.lost.end()) continue;
            EXPECT_EQ(memoOf(fixed, block), memoOf(layout.memo, block)) << "record " << r + 1;
        }
        const CheckResult again = analyse(layout.records, fixed, piece);
        EXPECT_TRUE(again.shifts.empty());
        if (c.lost.empty()) {
            EXPECT_TRUE(again.problems.empty()) << firstProblem(again);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damages, MemocheckShiftTest,
    ::testing::Values(
        // The old text block lost: the memos lie a block below their pointers.
        ShiftCase{"OldTextLost", {{5, 1, false, ""}}, 1, {}},
        // Zero blocks behind a memo, inside one, and in front of the header.
        ShiftCase{"ZeroBlocksBehindAMemo", {{8, 3, true, ""}}, 1, {}},
        ShiftCase{"ZeroBlocksInsideAMemo", {{12, 2, true, ""}}, 1, {}},
        ShiftCase{"ZeroBlocksBeforeTheHeader", {{-1, 2, true, ""}}, 1, {}},
        ShiftCase{"ZeroBlocksAfterTheHeader", {{0, 4, true, ""}}, 1, {}},
        ShiftCase{"GarbageInserted", {{10, 2, true, garbage(2)}}, 1, {}},
        ShiftCase{"GarbageBeforeTheHeader", {{-1, 3, true, garbage(3)}}, 1, {}},
        // A doubled run: blocks 13 and 14 once more behind themselves.
        ShiftCase{"ADoubledRun", {{14, 2, true, "", 13}}, 1, {}},
        // Block 11, the whole memo of record 5, lost.
        ShiftCase{"AMemoLost", {{10, 1, false, ""}}, 1, {5}},
        // Zero blocks or garbage inside the last memo, which moves no pointer.
        ShiftCase{"ZeroBlocksInsideTheLastMemo", {{21, 3, true, ""}}, 1, {}},
        ShiftCase{"GarbageInsideTheLastMemo", {{21, 2, true, garbage(2)}}, 1, {}},
        // Two damages: block 15, the memo of record 7, lost; zero blocks after block 5.
        ShiftCase{"TwoDamages", {{14, 1, false, ""}, {5, 2, true, ""}}, 2, {7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemocheckShiftDetailTest, RunsOfOneBlockMemosLeaveThePlaceUncertain) {
    // Ten one-block memos, a long one, one more; block 3 lost. Every
    // pointer up to the long memo's fits with and without the shift, so the
    // place of the loss is not known: the records between are in doubt and
    // the blocks to look at are named.
    MemoFileBuilder builder;
    std::vector<Record> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(memoAt(builder.memo(memoText(50, static_cast<unsigned>(i + 1)))));
    records.push_back(memoAt(builder.memo(memoText(1400, 20))));
    records.push_back(memoAt(builder.memo(memoText(60, 21))));
    const std::string memo = builder.bytes();
    const std::string damaged = shifted(memo, 2, 1, false);
    const CheckResult result = analyse(records, damaged);
    ASSERT_EQ(result.shifts.size(), 1u) << firstProblem(result);
    const Shift& shift = result.shifts[0];
    EXPECT_EQ(shift.shift, 1);
    EXPECT_TRUE(shift.uncertain);
    EXPECT_FALSE(shift.recordsInDoubt.empty());
    EXPECT_LE(shift.showFrom, 3);
    EXPECT_GE(shift.showTo, 9);
    ASSERT_EQ(result.repairs.size(), 1u);
    // Whatever place was taken, the memos not in doubt read back.
    const std::string fixed = repaired(damaged, result.repairs);
    for (std::size_t r = 0; r < records.size(); ++r) {
        const auto record = static_cast<uint32_t>(r + 1);
        if (std::find(shift.recordsInDoubt.begin(), shift.recordsInDoubt.end(), record) != shift.recordsInDoubt.end() ||
            std::find(shift.recordsLost.begin(), shift.recordsLost.end(), record) != shift.recordsLost.end()) {
            continue;
        }
        const uint64_t block = std::stoull(records[r].fields[0]);
        EXPECT_EQ(memoOf(fixed, block), memoOf(memo, block)) << "record " << record;
    }
}

// Whatever memocheck cannot repair it must name: after the repairs it
// prints, every record whose memo the damage did not destroy either reads
// as before or is named (a problem, in doubt, lost).
struct NamingCase {
    std::string name;
    Damage damage;
};

// Sectors of another file: text that ends in a 26, one piece a block.
std::string otherText(std::size_t blocks) {
    std::string out;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::string block = memoText(300, static_cast<unsigned>(90 + b)) + "\x1a";
        block.resize(BLOCK, ' ');
        out += block;
    }
    return out;
}

// Every loss, run of zero blocks, of garbage and of another file's text of
// 1 to 4 blocks after every block of the layout: among them losses before
// the last memos, which read as a lost tail; one that takes a long memo's
// end, so that the memo behind it follows no end byte; text that reads as
// memos among the last ones, which moves no pointer off a memo.
std::vector<NamingCase> everyDamage() {
    std::vector<NamingCase> out;
    for (int64_t after = 1; after <= 14; ++after) {
        for (int64_t count = 1; count <= 4; ++count) {
            const std::string at = std::to_string(count) + "After" + std::to_string(after);
            out.push_back({"Lose" + at, {after, count, false, ""}});
            out.push_back({"Zeros" + at, {after, count, true, ""}});
            out.push_back({"Garbage" + at, {after, count, true, garbage(static_cast<std::size_t>(count))}});
            out.push_back({"Text" + at, {after, count, true, otherText(static_cast<std::size_t>(count))}});
        }
    }
    return out;
}

class MemocheckNamingTest : public ::testing::TestWithParam<NamingCase> {};

// After the repairs printed for `memo` with `d` done to it, every record
// whose memo the damage did not destroy reads as before or is named, and
// no fewer of them read right than before the repairs.
void expectNamedAndNoneWorse(const std::vector<Record>& records, const std::string& memo,
                             const std::vector<Damage>& damages, bool full = false) {
    // The later damage first, so that each one's block counts the file as it was.
    std::string damaged = memo;
    for (const Damage& d : damages) {
        const std::string blocks = d.copyFrom >= 0 ? damaged.substr(static_cast<std::size_t>(d.copyFrom) * BLOCK,
                                                                    static_cast<std::size_t>(d.count) * BLOCK)
                                                   : d.blocks;
        damaged = shifted(damaged, d.after, d.count, d.insert, blocks);
    }
    const CheckResult result = analyse(records, damaged);
    std::vector<uint32_t> named;
    for (const Problem& p : result.problems)
        named.push_back(p.record);
    for (const Shift& shift : result.shifts) {
        named.insert(named.end(), shift.recordsInDoubt.begin(), shift.recordsInDoubt.end());
        named.insert(named.end(), shift.recordsLost.begin(), shift.recordsLost.end());
    }
    if (result.lostTail) {
        named.insert(named.end(), result.lostTail->records.begin(), result.lostTail->records.end());
        named.insert(named.end(), result.lostTail->recordsInDoubt.begin(), result.lostTail->recordsInDoubt.end());
    }
    if (result.extraBlocks) {
        named.insert(named.end(), result.extraBlocks->recordsInDoubt.begin(),
                     result.extraBlocks->recordsInDoubt.end());
    }
    if (result.missingBlocks) {
        named.insert(named.end(), result.missingBlocks->recordsInDoubt.begin(),
                     result.missingBlocks->recordsInDoubt.end());
    }
    named.insert(named.end(), result.misfitsInDoubt.begin(), result.misfitsInDoubt.end());
    for (const MemoInDoubt& copy : result.copiedMemos)
        named.push_back(copy.record);
    for (const MemoInDoubt& rest : result.brokenMemoRests)
        named.push_back(rest.record);
    const std::string fixed = repaired(damaged, result.repairs);
    int rightBefore = 0;
    int rightAfter = 0;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const uint64_t block = std::stoull(records[r].fields[0]);
        const uint64_t end = block + memoOf(memo, block).size() / BLOCK;
        const bool destroyed = std::any_of(damages.begin(), damages.end(), [&](const Damage& d) {
            return !d.insert && static_cast<int64_t>(end) > d.after && static_cast<int64_t>(block) <= d.after + d.count;
        });
        if (destroyed) continue;
        rightBefore += memoOf(damaged, block) == memoOf(memo, block);
        if (memoOf(fixed, block) == memoOf(memo, block)) {
            ++rightAfter;
            continue;
        }
        const auto record = static_cast<uint32_t>(r + 1);
        EXPECT_FALSE(full) << "record " << record << " reads wrong after the repairs\n"
                           << textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
        EXPECT_NE(std::find(named.begin(), named.end(), record), named.end())
            << "record " << record << " reads wrong, unnamed\n"
            << textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
    }
    EXPECT_GE(rightAfter, rightBefore) << "the repairs made it worse\n"
                                       << textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
}

// Runs of one-block memos between longer ones: a neighbour's memo fits.
Layout oneBlockRuns() {
    MemoFileBuilder builder;
    Layout layout;
    const std::size_t lengths[] = {50, 60, 1400, 40, 70, 50, 900, 30, 60, 50, 40, 60};
    unsigned seed = 1;
    for (std::size_t length : lengths)
        layout.records.push_back(memoAt(builder.memo(memoText(length, seed++))));
    layout.memo = builder.bytes();
    return layout;
}

TEST_P(MemocheckNamingTest, EveryMemoReadWrongIsNamedAndNoneMadeWorse) {
    const Layout layout = oneBlockRuns();
    expectNamedAndNoneWorse(layout.records, layout.memo, {GetParam().damage});
}

INSTANTIATE_TEST_SUITE_P(Everywhere, MemocheckNamingTest, ::testing::ValuesIn(everyDamage()),
                         [](const auto& info) { return info.param.name; });

TEST(MemocheckNamingDetailTest, ALossAndAsManyBlocksInsertedLaterAreNamed) {
    // A block lost and a zero block inserted further on: no shift is left
    // at the file's end, the memos between lie a block off, and some of
    // them fit there by chance.
    const Layout layout = oneBlockRuns();
    for (int64_t lost = 1; lost <= 12; ++lost) {
        for (int64_t zeros = lost + 2; zeros <= 14; ++zeros) {
            SCOPED_TRACE("a block lost after " + std::to_string(lost) + ", one inserted after " +
                         std::to_string(zeros));
            expectNamedAndNoneWorse(layout.records, layout.memo, {{zeros, 1, true, ""}, {lost, 1, false, ""}});
        }
    }
}

TEST(MemocheckNamingDetailTest, ALostEndAndADamageFurtherUpAreNamed) {
    // The last blocks lost, so that the header counts more than the file
    // holds, and a block lost, zeros or garbage further up: the memos
    // between lie fewer blocks off than the header tells.
    const Layout layout = oneBlockRuns();
    const int64_t blocks = static_cast<int64_t>(layout.memo.size() / BLOCK);
    for (int64_t tail = 1; tail <= 3; ++tail) {
        for (int64_t first = 1; first + 3 < blocks - tail; ++first) {
            for (const Damage& up : {Damage{first, 1, false, ""}, Damage{first, 1, true, ""},
                                     Damage{first, 1, true, std::string(BLOCK, '\xff')}}) {
                SCOPED_TRACE("the last " + std::to_string(tail) + " blocks lost, and " +
                             (up.insert ? up.blocks.empty() ? "a zero block" : "garbage" : "a block lost") +
                             " after " + std::to_string(first));
                expectNamedAndNoneWorse(layout.records, layout.memo,
                                        {{blocks - 1 - tail, tail, false, ""}, up});
            }
        }
    }
}

TEST(MemocheckNamingDetailTest, ADoubledBlockAndALossReadAsOneLossAreNamed) {
    // A block doubled (a bad copy) and blocks lost on the other side of
    // it: read as one smaller loss, whose repair leaves the memos between
    // the two a block off, or the next pointer reading the copy.
    const Layout layout = oneBlockRuns();
    const int64_t blocks = static_cast<int64_t>(layout.memo.size() / BLOCK);
    for (int64_t lost = 2; lost <= 3; ++lost) {
        for (int64_t first = 1; first + 1 < blocks - lost; ++first) {
            for (int64_t second = 1; second + 1 < blocks - lost; ++second) {
                if (second == first) continue;
                SCOPED_TRACE("block " + std::to_string(first) + " doubled, " + std::to_string(lost) +
                             " blocks lost after " + std::to_string(second));
                const std::string copy = layout.memo.substr(static_cast<std::size_t>(first) * BLOCK, BLOCK);
                // The later damage first, so that each one's block counts the file as it was.
                const Damage doubled{first, 1, true, copy};
                const Damage loss{second, lost, false, ""};
                expectNamedAndNoneWorse(layout.records, layout.memo,
                                        first > second ? std::vector<Damage>{doubled, loss}
                                                       : std::vector<Damage>{loss, doubled});
            }
        }
    }
}

TEST(MemocheckNamingDetailTest, APointerRightBehindTheJunkThatBreaksAMemoIsNamed) {
    // Blocks: 'a' text without an end, 'e' text with one, 'g' garbage, 'z'
    // zeros; the records point at the given blocks. The pointer behind the
    // junk reads the rest of the broken memo as a memo of its own.
    struct Case {
        const char* name;
        std::string blocks;
        std::vector<uint64_t> pointers;
        std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> rests;  // record, rest of record, junk from
    };
    const Case cases[] = {
        {"garbage inside a memo", "agee", {1, 3, 4}, {{2, 1, 2}}},
        {"zero blocks inside a memo: what follows starts no memo", "azzee", {1, 4, 5}, {}},
        {"nothing behind the junk", "agee", {1, 4}, {}},
        {"junk after a memo's end", "egee", {1, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoFileBuilder builder;
        unsigned seed = 1;
        for (char kind : c.blocks) {
            const std::string text = memoText(600, seed++).substr(0, BLOCK);
            if (kind == 'a') builder.block(text);
            if (kind == 'e') builder.block(text.substr(0, 100) + "\x1a\x1a");
            if (kind == 'g') builder.block(garbage(1).replace(300, 1, "\x1a"));  // a 26 in it, as often
            if (kind == 'z') builder.block(std::string());
        }
        std::vector<Record> records;
        for (uint64_t block : c.pointers)
            records.push_back(memoAt(block));
        const CheckResult result = analyse(records, builder.bytes());
        std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> rests;
        for (const MemoInDoubt& rest : result.brokenMemoRests)
            rests.emplace_back(rest.record, rest.otherRecord, rest.otherBlock);
        EXPECT_EQ(rests, c.rests) << textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
    }
}

TEST(MemocheckNamingDetailTest, PartOfALongerDoubledRunLeftOutNamesTheMemosOfTheRange) {
    // The first two blocks of a long first memo doubled twice, and blocks
    // lost further on: read as fewer blocks too many, whose repair leaves
    // copies inside the long memo.
    MemoFileBuilder builder;
    Layout layout;
    const std::size_t lengths[] = {3800, 60, 50, 1400, 40, 70, 900, 30, 60, 50};
    unsigned seed = 1;
    for (std::size_t length : lengths)
        layout.records.push_back(memoAt(builder.memo(memoText(length, seed++))));
    layout.memo = builder.bytes();
    const int64_t blocks = static_cast<int64_t>(layout.memo.size() / BLOCK);
    const std::string copies = layout.memo.substr(BLOCK, 2 * BLOCK);
    for (int64_t lost = 1; lost <= 3; ++lost) {
        for (int64_t second = 3; second + 1 < blocks - lost; ++second) {
            SCOPED_TRACE(std::to_string(lost) + " blocks lost after " + std::to_string(second));
            expectNamedAndNoneWorse(layout.records, layout.memo,
                                    {{second, lost, false, ""}, {2, 4, true, copies + copies}});
        }
    }
}

TEST(MemocheckNamingDetailTest, APointerAtACopyOfAnotherPointersMemoIsNamed) {
    // Blocks by their memo's letter (a one-block memo each; '-' an empty
    // memo, its end at the block's first byte) and the blocks the records
    // point at; a letter again is the same block again.
    struct Case {
        const char* name;
        std::string blocks;
        std::vector<uint64_t> pointers;
        std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> copies;  // record, copy of record, block
    };
    const Case cases[] = {
        {"the block just before", "AAC", {1, 2, 3}, {{2, 1, 2}}},
        {"three blocks before", "ABCA", {1, 2, 3, 4}, {{4, 1, 4}}},
        {"empty memos alike", "--C", {1, 2, 3}, {}},
        {"a copy of old text", "ABBC", {1, 3, 4}, {}},
        {"no copy", "ABC", {1, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoFileBuilder builder;
        for (char letter : c.blocks) {
            const std::string text = letter == '-' ? "" : memoText(60, static_cast<unsigned>(letter));
            builder.block(text + "\x1a\x1a");
        }
        std::vector<Record> records;
        for (uint64_t block : c.pointers)
            records.push_back(memoAt(block));
        const CheckResult result = analyse(records, builder.bytes());
        std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> copies;
        for (const MemoInDoubt& copy : result.copiedMemos) {
            EXPECT_EQ(copy.otherBlock, c.pointers[copy.otherRecord - 1]);
            copies.emplace_back(copy.record, copy.otherRecord, copy.block);
        }
        EXPECT_EQ(copies, c.copies) << textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
    }
}

TEST(MemocheckNamingDetailTest, AZeroRunFarFromALossNamesNoMemoThatFitsOnlyWhereItIs) {
    // Memos of 10 to 17 blocks, two unused zero blocks among them and a
    // block lost far behind: the memos between fit nowhere but where they
    // are, and the zero run tells nothing of them.
    MemoFileBuilder builder;
    std::vector<Record> records;
    for (unsigned i = 0; i < 16; ++i) {
        records.push_back(memoAt(builder.memo(memoText(5000 + 450 * ((i * 5) % 8), i + 1))));
        if (i == 0) {
            builder.block(std::string());
            builder.block(std::string());
        }
    }
    const std::string damaged = shifted(builder.bytes(), 150, 1, false);
    const CheckResult result = analyse(records, damaged);
    ASSERT_FALSE(result.shifts.empty());
    for (const Shift& shift : result.shifts) {
        for (uint32_t record : shift.recordsInDoubt)
            EXPECT_GE(record, 12u) << "record " << record << " named\n"
                                   << textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
    }
}

TEST(MemocheckNamingDetailTest, TwoRunsOfGarbageTakenForOne) {
    // Two runs of garbage, each of a block, the model may read as one of two
    // blocks at the later one: the memos between read a neighbour's after
    // its repair, and must be named.
    const Layout layout = oneBlockRuns();
    for (int64_t first = 1; first <= 12; ++first) {
        for (int64_t second = first + 2; second <= 14; ++second) {
            SCOPED_TRACE("garbage after " + std::to_string(first) + " and " + std::to_string(second));
            expectNamedAndNoneWorse(layout.records, layout.memo,
                                    {{second, 1, true, garbage(1)}, {first, 1, true, garbage(1)}});
        }
    }
}

TEST(MemocheckNamingDetailTest, ARepairOfUnknownPlaceDeclaresNoMemosLostThatReadWhole) {
    // Blocks as an edited table leaves them (t: text that ends there, e: an
    // empty memo, -: text that runs on), one-block and empty memos at
    // nearly every block from 44 on; seven blocks lost after block 52. A
    // change of shift from block 45 on fits the pointers about as well,
    // and its repair would declare lost memos that read whole where they
    // are: no repair, the records named.
    const std::string blocks = "t-t---t---t------tttt------tet----t-------tettettttettttt---tt--t";
    const uint64_t pointers[] = {1,  2,  4,  8,  12, 19, 20, 21, 22, 29, 30, 31, 44,
                                 45, 47, 50, 51, 52, 53, 54, 55, 56, 57, 58, 62, 63};
    MemoFileBuilder builder;
    unsigned seed = 1;
    for (char kind : blocks) {
        const std::string text = memoText(kind == '-' ? BLOCK : 300, seed++);
        builder.block(kind == 'e' ? std::string("\x1a\x1a") : kind == 't' ? text + "\x1a\x1a" : text);
    }
    std::vector<Record> records;
    for (uint64_t block : pointers)
        records.push_back(memoAt(block));
    expectNamedAndNoneWorse(records, builder.bytes(), {{52, 7, false, ""}});
}

// Blocks as a table leaves them (t: text that ends there, e: an empty
// memo, -: text that runs on), one memo pointer per entry of `pointers`.
struct BlockLayoutCase {
    const char* name;
    std::string blocks;
    std::vector<uint64_t> pointers;
    std::vector<Damage> damage;  // the later one first
    // The repairs bring back every memo that the damage did not destroy.
    bool full = false;
};

class MemocheckBlockLayoutTest : public ::testing::TestWithParam<BlockLayoutCase> {};

TEST_P(MemocheckBlockLayoutTest, EveryMemoReadWrongIsNamedAndNoneMadeWorse) {
    const BlockLayoutCase& c = GetParam();
    MemoFileBuilder builder;
    unsigned seed = 1;
    for (char kind : c.blocks) {
        const std::string text = memoText(kind == '-' ? BLOCK : 300, seed++);
        if (kind == 'c') {
            builder.block(std::string("\x1a\0\x1a\0COMSPEC=C:\\COMMAND.COM", 26));
            continue;
        }
        builder.block(kind == 'e' ? std::string("\x1a\x1a") : kind == 't' ? text + "\x1a\x1a" : text);
    }
    std::vector<Record> records;
    for (uint64_t block : c.pointers)
        records.push_back(memoAt(block));
    expectNamedAndNoneWorse(records, builder.bytes(), c.damage, c.full);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemocheckBlockLayoutTest,
    ::testing::Values(
        // A zero block in front of one-block memos and a block lost behind
        // them: no shift is left, and the memos behind the last misfit fit
        // a block off as well as where they are.
        BlockLayoutCase{"MemosBehindTheLastMisfitFitEitherWay",
                        "--t-t--tttttttt",
                        {1, 4, 6, 9, 10, 11, 12, 13, 14, 15},
                        {{13, 1, false, ""}, {5, 1, true, ""}}},
        // Zero blocks inserted just behind a loss of more blocks, in a
        // Clipper table (c: its block 1): read as one loss of a block, whose
        // place a lost memo's pointer bounds where it finds the memo that
        // another pointer reads where it is. That tells nothing of where
        // the loss lies, and the repair must not go in front of memos that
        // read right.
        BlockLayoutCase{"ALossAndZerosBehindItReadAsOneLoss",
                        "cttt--tt----ttttttt--ttt-------t-t",
                        {2, 3, 4, 5, 8, 9, 14, 15, 16, 18, 19, 20, 23, 24, 25, 33},
                        {{24, 3, true, ""}, {21, 4, false, ""}}},
        // The end block of a long memo lost: every memo still reads whole
        // where its pointer says, the last one old text behind its own.
        // Only the header tells of the lost block.
        // Seven blocks lost before the last memo: the pointers of the lost
        // memos find old text and a memo that another pointer reads where
        // it is, six blocks off, while the header counts seven lost. That
        // is chance, no shift: the repair would declare lost a memo that
        // reads right.
        BlockLayoutCase{"LostMemosFindingOldTextAndAnothersMemoBearOutNoShift",
                        "tttt-tt-tt-tt-t--t-t",
                        {1, 2, 3, 4, 7, 11, 13, 16, 19},
                        {{11, 7, false, ""}}},
        // Five zero blocks inserted in a layout that repeats every five
        // blocks, and the last block lost: the memos behind the zeros fit
        // where they are as well, and the header counts four blocks too
        // many, not five. The memos that fit the zero run's length further
        // on may read a neighbour's.
        BlockLayoutCase{"ZerosInARepeatingLayoutAndTheLastBlockLost",
                        "ttt---tt---tt---tt",
                        {1, 2, 3, 4, 8, 9, 13, 14, 18},
                        {{17, 1, false, ""}, {2, 5, true, ""}}},
        // A block lost and zero blocks further on, read as one shift by
        // the difference, which has no safe repair: the memos between the
        // loss and that shift's range lie a block off, and some fit where
        // they are by chance.
        BlockLayoutCase{"ALossBeforeAShiftWithoutRepair",
                        "-t--te------te----t----te-----ttttt-ttt--ttet-ttte--ttt--------"
                        "ttttetttett-ttt-----t----ttte----t-tet-t",
                        {1,  3,  6,  7,  14, 15, 20, 25, 26, 32, 33, 34, 35, 36, 38, 39, 40,
                         43, 44, 45, 46, 48, 49, 50, 51, 54, 55, 56, 65, 66, 67, 68, 69, 70,
                         71, 72, 73, 74, 75, 77, 78, 79, 85, 90, 91, 92, 93, 98, 100, 101, 102},
                        {{65, 3, true, ""}, {43, 1, false, ""}}},
        // Two losses read as a lost tail of their sum: the walk back from
        // the last memo stopped at one that reads whole where it is, though
        // a later pointer reads that very memo were the header's count of
        // blocks lost before it; the memos further up lie off by the first
        // loss alone.
        BlockLayoutCase{"TwoLossesReadAsALostTail",
                        "t--tttt--tttt-t-tttt-t-tt----ttt---t",
                        {1, 2, 5, 6, 7, 8, 11, 12, 13, 14, 18, 19, 20, 21, 23, 25, 26, 31, 32, 33},
                        {{16, 4, false, ""}, {11, 2, false, ""}}},
        // Another file's text inserted in front of a memo and two blocks
        // lost further on: no shift, a block too many, and the memo in
        // front of the misfits reads the text that came in.
        BlockLayoutCase{"TextInFrontOfAMemoAndALossBehindIt",
                        "-----------t-------tttt--t--t",
                        {13, 21, 22, 23, 24, 27},
                        {{24, 2, false, ""}, {10, 3, true, otherText(3)}}},
        // A block lost in front of one-block memos and zero blocks behind
        // them, in a Clipper table: the zero run is left out, the loss
        // placed behind it, and the memos in front of the run, which fit
        // where they are and a block further up, may read a neighbour's.
        BlockLayoutCase{"ALossInFrontOfAZeroRunPlacedBehindIt",
                        "ctttttt--ttttt-t--t----t----t-t----t------ttt----tttt",
                        {2, 3, 4, 6, 7, 8, 11, 12, 13, 14, 15, 20, 25, 30, 32, 37, 44, 45, 46, 51, 52, 53},
                        {{4, 4, true, ""}, {1, 1, false, ""}}},
        // Another file's text and garbage in front of the last memo, and
        // zero blocks inside it: the last pointer reads that text as a
        // whole memo, every memo fits, and only the header's count of
        // blocks too many tells. The last memo lies behind the garbage,
        // broken by the zero run.
        BlockLayoutCase{"TextInFrontOfTheLastMemoAndZerosInsideIt",
                        "t--------t---tt---t",
                        {1, 2, 11, 15, 16},
                        {{16, 5, true, ""}, {15, 2, true, otherText(1) + garbage(1)}}},
        // A block doubled inside a memo and, further on, two blocks lost
        // inside a long one: read as one loss behind runs of one-block
        // memos; the memo holding the doubled block runs into the next
        // pointer's and reads wrong after the repair as well.
        BlockLayoutCase{"ABlockDoubledInsideAMemoAndALossFurtherOn",
                        "t----t--ttttt--ttttttt------tt---ttt-tt",
                        {1, 2, 7, 10, 11, 12, 13, 14, 17, 18, 19, 20, 21, 23, 30, 31, 35, 36, 37, 39},
                        {{23, 2, false, ""}, {7, 1, true, "", 7}}},
        // Two blocks lost behind a one-block memo, the memos of the next
        // two pointers with them: the pointer two behind that memo reads it
        // under the loss's shift, by chance, inside the file; it does not
        // make that memo's own pointer a lost one, and the repair must not
        // go in front of it.
        BlockLayoutCase{"APointerInsideTheFileReadsTheMemoInFrontOfTheLoss",
                        "tt-t--ttttt-t",
                        {1, 2, 3, 5, 9, 10, 11, 12},
                        {{9, 2, false, ""}}},
        // A block lost right before the last memo, in a Clipper table:
        // the memos in front of it read whole where they are, and under
        // the loss's shift the first of them reads the old text in front of
        // it and the next ones their neighbour's. Only the last memo bears
        // the shift out; the repair must not hand those memos over.
        BlockLayoutCase{"ALossBehindOneBlockMemosAndOldText",
                        "c-t----t--tt---ttt----tt---tttttt-----------t",
                        {2, 9, 12, 13, 17, 18, 19, 24, 25, 29, 31, 32, 33, 34},
                        {{32, 1, false, ""}}},
        // Four blocks lost before the last memo, two memos with them: their
        // pointers read, four blocks off, the old text between two memos
        // that read whole where they are, which bounds the place in front
        // of those memos.
        BlockLayoutCase{"LostMemosPointersReadOldTextBetweenWholeMemos",
                        "------------ttt------------t---t-ttt-tt--t--t",
                        {1, 14, 15, 16, 29, 33, 37, 39, 40, 43},
                        {{38, 4, false, ""}}},
        // Another file's sectors inserted inside a memo, and zero blocks
        // further on: the first sector, text and an end byte before its
        // garbage, reads as that memo's end and only the second is left
        // out; the zero run behind is one block short of the blocks too
        // many there. The rest came in with the garbage, and the memo in
        // front of it reads it.
        BlockLayoutCase{"TextAndGarbageInsideAMemoAndZerosFurtherOn",
                        "tt-----t----------t-ttee-ttt---------tt--tt",
                        {1, 2, 3, 9, 20, 22, 23, 24, 25, 28, 29, 39, 40, 43},
                        {{36, 5, true, ""}, {20, 2, true, memoText(200, 5) + "\x1a" + garbage(2).substr(0, 823)}}},
        // A block lost in front of one-block memos, and text and garbage
        // inserted inside the old text behind them: read as blocks too many
        // at the garbage alone; the memo in front of it reads no end (a
        // misfit), and the one-block memos before it a neighbour's.
        BlockLayoutCase{"ALossInFrontOfOneBlockMemosAndGarbageBehindThem",
                        "--t--ttttt--t-----ttt------------t-t---tt---t-ttt-t----tt-t--tt---tt-t--tttt----------tt--t",
                        {1, 4, 7, 8, 9, 10, 11, 14, 21, 22, 35, 37, 41, 42, 46, 48,
                         49, 52, 57, 58, 60, 63, 64, 68, 69, 71, 74, 75, 76, 88, 89},
                        {{77, 3, true, memoText(BLOCK, 77) + garbage(2)}, {72, 1, false, ""}}},
        BlockLayoutCase{"TheEndOfAMemoLostAndTheLastReadsOldText",
                        "t----ttt--t",
                        {1, 2, 7},
                        {{5, 1, false, ""}}},
        // A zero block and, further on, three more: the pointers between
        // the runs lie a block off, a shift that chance fits of farther
        // shifts outranked, so both runs were read as one of four blocks
        // (seed 7 two #89). The run's length is a shift of its own.
        BlockLayoutCase{"TwoZeroRunsFarApart",
                        "tett----ttt----ttt---tttttttttt---tttt",
                        {1, 2, 3, 4, 5, 10, 11, 12, 17, 18, 19, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 36, 38},
                        {{23, 3, true, ""}, {8, 1, true, ""}}, true},
        // A zero block and, further on, four blocks lost (three in all, as
        // the header tells): the pointers between lie a block off, the
        // zero run's length, which no ranking by chance fits followed
        // (seed 18 two #131).
        BlockLayoutCase{"AZeroRunAndALossBehindIt",
                        "---tttt----ttt------------tttt--t",
                        {1, 6, 7, 8, 13, 14, 15, 28, 29, 30, 31},
                        {{15, 4, false, ""}, {4, 1, true, ""}}, true},
        // Four zero blocks and, a block on, one more, both inside one long
        // memo: no pointer lies between them, and no one place leaves out
        // five blocks of zeros alone; each run left out brings the memo
        // back (seed 11 two #69).
        BlockLayoutCase{"TwoZeroRunsInsideOneMemo",
                        "t-----t--t-tt--t",
                        {1, 2, 8, 11, 13, 14},
                        {{4, 1, true, ""}, {3, 4, true, ""}}, true},
        // Three zero blocks, a one-block memo and two more: the memo
        // between fits either shift, so the two read as one of five
        // (seed 18 two #23).
        BlockLayoutCase{"TwoZeroRunsAroundAOneBlockMemo",
                        "tttte--ttttt-tt-t---t",
                        {1, 2, 3, 4, 6, 10, 11, 12, 13, 15, 16, 18},
                        {{17, 2, true, ""}, {15, 3, true, ""}}, true},
        // Garbage in front of the last memo and zero blocks behind it: the
        // header counts six blocks too many, the last memo lies three off,
        // and the three zero blocks behind it make up the rest (seed 18
        // two #24).
        BlockLayoutCase{"GarbageBeforeTheLastMemoAndZerosBehindIt",
                        "--tttttt---t----tt",
                        {1, 4, 5, 6, 7, 8, 9, 13, 18},
                        {{18, 3, true, ""}, {17, 3, true, garbage(3)}}, true}),
    [](const auto& info) { return info.param.name; });

// Blocks lost where the pointers of lost memos read a neighbour's: a loss
// to be repaired, all memos but the lost ones back. Among them, losses just
// before the last memos, so that every pointer behind the loss lies beyond
// the file's end, as in a file cut short; but the header counts exactly
// the blocks lost, the file ends as a writer leaves it, and the shift finds
// those memos in blocks that no other pointer reads. Blocks as for
// MemocheckBlockLayoutTest, whole ones; `cutAt` > 0: the damaged file is
// cut there too, inside its last block behind the end byte, which a writer
// never leaves: a lost tail; so is a loss that would have taken more
// memos beyond the end than it finds (`lostTail`). `writersEnd`: the
// damaged file's last block is short, ending right after its end bytes, as
// python3-dbf and Perl's XBase leave a file (a cut file hardly ever does).
struct LossBeforeTheEndCase {
    const char* name;
    std::string blocks;
    std::vector<uint64_t> pointers;
    Damage loss;
    std::size_t cutAt = 0;
    bool lostTail = false;
    bool writersEnd = false;
};

class MemocheckLossBeforeTheEndTest : public ::testing::TestWithParam<LossBeforeTheEndCase> {};

TEST_P(MemocheckLossBeforeTheEndTest, IsRepairedWhereTheBlocksTellALoss) {
    const LossBeforeTheEndCase& c = GetParam();
    MemoFileBuilder builder;
    unsigned seed = 1;
    for (char kind : c.blocks) {
        const std::string text = memoText(kind == '-' ? BLOCK : 300, seed++);
        // o: a memo written anew over a longer one, whose text and end stay behind.
        const std::string over = text.substr(0, 100) + "\x1a\x1a" + text + "\x1a\x1a";
        builder.block(kind == 't' ? text + "\x1a\x1a" : kind == 'o' ? over : text);
    }
    std::vector<Record> records;
    for (uint64_t block : c.pointers)
        records.push_back(memoAt(block));
    const std::string memo = builder.bytes();
    std::string damaged = shifted(memo, c.loss.after, c.loss.count, false);
    if (c.cutAt > 0) damaged.resize(c.cutAt);
    if (c.writersEnd) damaged.resize(damaged.rfind("\x1a\x1a") + 2);
    const CheckResult result = analyse(records, damaged);
    const std::string report = textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
    if (c.cutAt > 0 || c.lostTail) {
        EXPECT_TRUE(result.repairs.empty()) << report;
        EXPECT_TRUE(result.lostTail) << report;
        return;
    }
    ASSERT_EQ(result.repairs.size(), 1u) << report;
    EXPECT_TRUE(result.repairs[0].insert);
    EXPECT_EQ(result.repairs[0].count, c.loss.count);
    EXPECT_FALSE(result.lostTail) << report;
    const std::string fixed = repaired(damaged, result.repairs);
    for (uint64_t block : c.pointers) {
        const uint64_t end = block + memoOf(memo, block).size() / BLOCK;
        if (static_cast<int64_t>(end) > c.loss.after && static_cast<int64_t>(block) <= c.loss.after + c.loss.count)
            continue;  // its memo went with the lost blocks
        EXPECT_EQ(memoOf(fixed, block), memoOf(memo, block)) << "the memo at block " << block << "\n" << report;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemocheckLossBeforeTheEndTest,
    ::testing::Values(
        // Blocks 6 and 7 lost: the pointer at 6 reads the memo of the one
        // at 8 where it lies now, which bounds nothing at a writer's end.
        LossBeforeTheEndCase{"APointerReadsTheFirstMemoBehindTheLoss", "t--tt-ttt", {1, 2, 5, 6, 8, 9}, {5, 2, false, ""},
                             0, false, true},
        // Blocks 7 to 9 lost, the memos of the pointers at 7 and 9 with
        // them; the one at 9 now lies beyond the end as well.
        LossBeforeTheEndCase{"ALostMemosPointerBeyondTheEnd", "t--t-t-tttt", {1, 2, 5, 7, 9, 10, 11}, {6, 3, false, ""},
                             0, false, true},
        // A file cut at a block boundary behind old text: the pointers cut
        // off find, the header's count lower, the memo the pointer before
        // them reads and the old text. A loss of its own memo would read
        // the same at a whole block's end; the cut takes nothing whole
        // (seed 79 tail #300).
        LossBeforeTheEndCase{"ACutFileWhereAPointerReadsWhatTheShiftFinds", "t--tttttt", {1, 2, 5, 6, 8, 9},
                             {0, 0, false, ""}, 8 * BLOCK},
        // Blocks 3 and 4 lost, the end of the memo at 2 with them: no end
        // byte comes before the last memo now, inside the file or beyond it
        // (where the memos at 6 and 7 lay in the lost blocks).
        LossBeforeTheEndCase{"TheEndBeforeTheLastMemoLost", "t--t---t", {1, 2, 5}, {2, 2, false, ""}},
        LossBeforeTheEndCase{"TheEndBeforeTheLastMemoLostWithMemos", "t---ttt--t", {1, 2, 6, 7, 8}, {3, 4, false, ""}},
        // The same with one more memo lost beyond the end: a cut file reads so.
        LossBeforeTheEndCase{"MoreMemosLostThanFound", "t---tttt--t", {1, 2, 6, 7, 8, 9}, {3, 5, false, ""}, 0, true},
        // Files cut at a block boundary, nothing lost before: the header
        // counts the blocks cut off. The last pointer finds, that many
        // blocks lower, the end of a memo that no record keeps (the text in
        // front of it opens at no pointer), or such a memo whole right
        // behind another's end with one pointer beyond the end before it:
        // what a loss would show too, but no writer's end tells it apart.
        LossBeforeTheEndCase{"ACutFileEndingInAMemoNoRecordKeeps", "t-t--tt", {1, 2, 7}, {0, 0, false, ""},
                             7 * BLOCK},
        LossBeforeTheEndCase{"ACutFileOneLostOneFound", "ttttt-tt", {1, 2, 3, 4, 6, 8}, {0, 0, false, ""},
                             6 * BLOCK},
        // The same file cut behind the end byte of its last block.
        LossBeforeTheEndCase{"TheSameFileCutInsideItsLastBlock", "t--tt-ttt", {1, 2, 5, 6, 8, 9}, {5, 2, false, ""},
                             7 * BLOCK + 400},
        // At the end a writer left, the blocks were lost inside the file,
        // and its last memo is the highest pointer's: the pointer that
        // reads it where it lies now, or whose memo runs on into it (its
        // end lost), lost its own memo (runner cases: pydbf, XBase).
        LossBeforeTheEndCase{"AtAWritersEndALostMemosPointerReadsTheLastMemo", "tttttt", {1, 2, 3, 4, 5, 6},
                             {4, 1, false, ""}, 0, false, true},
        // The pointer at 7 reads the last memo: its own lay in the lost
        // block, behind the memo at 6 that the shift would put it at. Old
        // text at 4 fits every pointer a block off in front of it: no place
        // lower than 6 (runner: XBase and pydbf, 1 lost before the last).
        LossBeforeTheEndCase{"AtAWritersEndALostMemosPointerBoundsTheLoss", "tttttttt", {1, 2, 3, 5, 6, 7, 8},
                             {6, 1, false, ""}, 0, false, true},
        // The pointer at 5 reads the last memo, and a block lower old text
        // that no pointer reads: its memo may lie there, moved by the loss
        // as well, the old text lost instead. The blocks cannot tell.
        LossBeforeTheEndCase{"AtAWritersEndAPointerThatMayLieBehindTheLoss", "tttttt", {1, 2, 3, 5, 6},
                             {4, 1, false, ""}, 0, true, true},
        // What a lost memo's pointer beyond the end finds under the shift
        // is chance: old text at 5 bounds no place of the loss (runner:
        // pydbf, 8 lost after 112).
        LossBeforeTheEndCase{"AtAWritersEndALostMemosPointerFindsOldText", "tttttttttt", {1, 2, 3, 4, 6, 7, 8, 10},
                             {6, 3, false, ""}, 0, false, true},
        // Two of them: a file cut right behind a memo's end bytes reads so
        // as well.
        LossBeforeTheEndCase{"AtAWritersEndTwoLostMemosPointersBeyondTheEnd", "ttttttttt", {1, 2, 3, 4, 5, 6, 7, 8, 9},
                             {5, 3, false, ""}, 0, true, true},
        LossBeforeTheEndCase{"AtAWritersEndTheMemoBeforeRunsIntoTheLast", "t--tt", {1, 2, 5}, {3, 1, false, ""}, 0,
                             false, true},
        // The first of them ending behind the old end in its last block, or
        // with the last block whole: cut there, it reads alike.
        LossBeforeTheEndCase{"TheFirstEndingBehindAnOldEnd", "ttttto", {1, 2, 3, 4, 5, 6}, {4, 1, false, ""}, 0, true,
                             true},
        LossBeforeTheEndCase{"TheFirstWithAWholeLastBlock", "tttttt", {1, 2, 3, 4, 5, 6}, {4, 1, false, ""}, 0, true}),
    [](const auto& info) { return info.param.name; });

// Memos written as dBase writes them, through one 512-byte buffer: behind
// the end bytes of a memo's last block lie the bytes of the block written
// before it; then memos written anew in place (index, length).
std::string writtenThroughABuffer(const std::vector<std::size_t>& lengths, std::vector<Record>& records,
                                  const std::vector<std::pair<std::size_t, std::size_t>>& anew = {}) {
    std::string memo(512, '\0');
    std::string buffer = memoText(512, 99);
    std::vector<std::size_t> first;
    const auto write = [&](std::size_t block, const std::string& data) {
        for (std::size_t at = 0; at < data.size(); at += BLOCK) {
            buffer.replace(0, std::min(BLOCK, data.size() - at), data.substr(at, BLOCK));
            if ((block + at / BLOCK) * BLOCK == memo.size())
                memo += buffer;
            else
                memo.replace((block + at / BLOCK) * BLOCK, BLOCK, buffer);
        }
    };
    for (std::size_t m = 0; m < lengths.size(); ++m) {
        first.push_back(memo.size() / BLOCK);
        records.push_back(memoAt(first.back()));
        write(first.back(), memoText(lengths[m], static_cast<unsigned>(m + 1)) + "\x1a\x1a");
    }
    for (const auto& [m, length] : anew)
        write(first[m], memoText(length, static_cast<unsigned>(m + 50)) + "\x1a\x1a");
    test::putLittle(memo, 0, memo.size() / BLOCK, 4);
    return memo;
}

// A run of one-block memos, each shorter than the one before, and two
// long ones last, a block lost inside the run: by the blocks alone every place
// in the run fits as well. Behind the place the buffer's bytes are those of
// the lost block, not of the one in front of it; anywhere else they are.
// (Behind a lost memo shorter than the next one they would be the same:
// nothing tells then.) A memo written anew in place shows other bytes too,
// and so does the block behind it: such places tell nothing, and the loss
// in front of the long memo, whose first block has no end, is found as the
// blocks tell it.
TEST(MemocheckShiftDetailTest, TheWritersBufferTellsWhereInARunOfMemosABlockWasLost) {
    const struct {
        const char* name;
        std::vector<std::size_t> lengths;
        std::vector<std::pair<std::size_t, std::size_t>> anew;
        std::vector<int64_t> places;
    } cases[] = {
        {"written once", {450, 400, 350, 300, 250, 200, 150, 100, 50, 1200, 1200}, {}, {1, 2, 3, 4, 5, 6}},
        {"a memo written anew", {450, 400, 350, 300, 250, 200, 150, 100, 50, 1200, 1200}, {{2, 120}}, {8}},
        // The block behind the one written anew shows nothing (its memo
        // ends in its last bytes).
        {"a memo written anew, nothing behind", {450, 400, 350, 509, 250, 200, 150, 100, 50, 1200, 1200}, {{2, 120}},
         {8}},
    };
    for (const auto& c : cases) {
        std::vector<Record> records;
        const std::string memo = writtenThroughABuffer(c.lengths, records, c.anew);
        for (int64_t after : c.places) {
            SCOPED_TRACE(std::string(c.name) + ": a block lost after " + std::to_string(after));
            const std::string damaged = shifted(memo, after, 1, false);
            const CheckResult result = analyse(records, damaged);
            const std::string report = textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
            ASSERT_EQ(result.repairs.size(), 1u) << report;
            EXPECT_EQ(result.repairs[0].after, after) << report;
        }
    }
}

TEST(MemocheckShiftDetailTest, AFileWrittenThroughABufferEndingInAShortBlockWasCut) {
    // A writer of whole blocks never leaves a short last block: cut right
    // behind the end bytes of a memo, the file is a cut one (a lost tail),
    // though it ends as python3-dbf would leave it.
    std::vector<Record> records;
    const std::string memo = writtenThroughABuffer({450, 400, 350, 300, 250, 200, 150, 100, 50}, records);
    const std::string cut = memo.substr(0, 8 * BLOCK + 102);
    const CheckResult result = analyse(records, cut);
    const std::string report = textReport(result, ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
    EXPECT_TRUE(result.repairs.empty()) << report;
    EXPECT_TRUE(result.lostTail) << report;
}

TEST(MemocheckShiftDetailTest, ShiftsBeyondSixtyFourBlocksAreNotLookedFor) {
    // A first memo of 100 blocks: no smaller shift lands the later pointers
    // on the start of a memo.
    MemoFileBuilder builder;
    std::vector<Record> records;
    records.push_back(memoAt(builder.memo(memoText(100 * BLOCK - 100))));
    records.push_back(memoAt(builder.memo(memoText(700, 2))));
    const int64_t after = builder.blocks() - 1;
    records.push_back(memoAt(builder.memo(memoText(700, 3))));
    records.push_back(memoAt(builder.memo(memoText(700, 4))));
    const std::string memo = builder.bytes();
    for (int count : {1, 63, 64, 65, 80}) {
        const CheckResult result = analyse(records, shifted(memo, after, count, true), 4096);
        ASSERT_EQ(result.repairs.size(), count <= MAX_SHIFT ? 1u : 0u) << count;
        if (!result.repairs.empty()) {
            EXPECT_FALSE(result.repairs[0].insert);
            EXPECT_EQ(result.repairs[0].count, count);
            EXPECT_EQ(result.repairs[0].after, after);
        }
    }
}

// Groups of three memos (2, 3 and 1 blocks) and a block of old text; behind
// every other group a zero block came in, behind the others its old text
// was lost: `damages` damages, the memos a block off and back in turn.
Layout manyDamages(std::size_t damages) {
    MemoFileBuilder builder;
    Layout layout;
    std::vector<Damage> damage;
    for (std::size_t g = 0; g < damages + 1; ++g) {
        for (std::size_t length : {700, 1200, 300})
            layout.records.push_back(memoAt(builder.memo(memoText(length, static_cast<unsigned>(g * 3 + length)))));
        const int64_t oldText = builder.block(memoText(200, 99) + "\x1a\x1a");
        if (g < damages) damage.push_back({g % 2 == 0 ? oldText : oldText - 1, 1, g % 2 == 0, ""});
    }
    layout.memo = builder.bytes();
    // From the end backwards, so that each place counts the file's own blocks.
    for (auto d = damage.rbegin(); d != damage.rend(); ++d)
        layout.memo = shifted(layout.memo, d->after, d->count, d->insert);
    return layout;
}

TEST(MemocheckShiftDetailTest, RepairsArePlannedForAHundredDamagesAtMost) {
    for (std::size_t damages : {MOST_DAMAGES_REPAIRED, MOST_DAMAGES_REPAIRED + 1}) {
        const Layout layout = manyDamages(damages);
        const CheckResult result = analyse(layout.records, layout.memo);
        ASSERT_EQ(result.shifts.size(), damages) << firstProblem(result);
        if (damages <= MOST_DAMAGES_REPAIRED) {
            EXPECT_EQ(result.repairs.size(), damages);
            continue;
        }
        EXPECT_TRUE(result.repairs.empty());
        for (const Shift& shift : result.shifts) {
            EXPECT_FALSE(shift.repair);
            EXPECT_EQ(shift.noRepair, std::to_string(damages) + " damages, more than the 100 repairs are planned "
                                                                "for: the memo file may not be the table's");
        }
    }
}

TEST(MemocheckShiftDetailTest, TheRepairPlanningStopsAtItsBoundaries) {
    // Judging each of many repairs against the others reads the file once
    // per repair: a stop must not wait for all of them.
    const Layout layout = manyDamages(40);
    std::size_t boundaries = 0;
    const CheckResult result = analyse(layout.records, layout.memo, 0, -1, [&boundaries] { ++boundaries; });
    ASSERT_EQ(result.repairs.size(), 40u);
    EXPECT_GT(boundaries, 40u);
    struct Stop {};
    for (std::size_t at : {std::size_t{1}, boundaries / 2, boundaries}) {
        std::size_t seen = 0;
        EXPECT_THROW(analyse(layout.records, layout.memo, 0, -1,
                             [&] {
                                 if (++seen == at) throw Stop{};
                             }),
                     Stop)
            << at;
        EXPECT_EQ(seen, at);
    }
}

TEST(MemocheckShiftDetailTest, ALostTailIsLostMemosNeverAShift) {
    // The file cut before, inside and after the memo of record 8: the memos
    // of records 9 and 10 lie behind the cut. No shift, no repair, the lost
    // memos named.
    const Layout layout = mixedMemos();
    for (std::size_t cut : {16 * BLOCK, 17 * BLOCK + 100, 20 * BLOCK}) {
        const CheckResult result = analyse(layout.records, layout.memo.substr(0, cut));
        EXPECT_TRUE(result.shifts.empty()) << cut;
        EXPECT_TRUE(result.repairs.empty()) << cut;
        ASSERT_TRUE(result.lostTail) << cut << ": " << firstProblem(result);
        EXPECT_EQ(result.lostTail->records.back(), 10u);
        EXPECT_TRUE(std::any_of(result.problems.begin(), result.problems.end(),
                                [](const Problem& p) { return p.kind == Kind::NextFreeBeyondFile; }));
    }
    // Cut inside the header: the file has no block to be the last.
    const std::string report =
        textReport(analyse(layout.records, layout.memo.substr(0, 54)), ReportNames{"T.DBF", "T.DBT", {"NOTES"}});
    EXPECT_NE(report.find("lie beyond the memo file, which has no blocks"), std::string::npos) << report;
    EXPECT_EQ(report.find("last block, -1"), std::string::npos) << report;
}

TEST(MemocheckShiftDetailTest, AHealthyFileWithOldTextIsNotShifted) {
    const Healthy table = healthyTable();
    const CheckResult result = analyse(table.records, table.memo);
    EXPECT_TRUE(result.shifts.empty());
    EXPECT_TRUE(result.repairs.empty());
    EXPECT_FALSE(result.lostTail);
}

}  // namespace
}  // namespace memokit::memocheck
