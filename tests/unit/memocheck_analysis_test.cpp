// memocheck's analysis of a memo file against its table's pointers: memo
// ends and spans, the planted faults, unreferenced old text, and the shift
// search with the memoshift answers that undo it. The memo bytes are fed in
// pieces of several sizes, since the program streams the file.
#include "memocheck/memo_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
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
                    int64_t recordsInHeader = -1) {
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
    return analysis.finish();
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

uint64_t printable(const std::string& bytes) {
    return static_cast<uint64_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) { return c >= 32 && c <= 126; }));
}

// What memoshift makes of a memo file: `count` zero blocks inserted after
// block `after`, or `count` blocks left out behind it.
std::string shifted(const std::string& memo, uint64_t after, int count, bool insert) {
    const std::size_t cut = (after + 1) * BLOCK;
    const std::size_t skip = insert ? 0 : static_cast<std::size_t>(count) * BLOCK;
    return memo.substr(0, cut) + (insert ? std::string(static_cast<std::size_t>(count) * BLOCK, '\0') : "") +
           memo.substr(std::min(memo.size(), cut + skip));
}

std::string repaired(const std::string& memo, const Misalignment& m) {
    return shifted(memo, m.after, m.count(), m.insert());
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
    EXPECT_FALSE(result.misalignment);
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
    return {
        // Far enough beyond that no shift up to 64 brings it back to a memo.
        {"BeyondTheFile", {memoAt(1), memoAt(400), memoAt(5)}, memo, {{Kind::BeyondFile, 2, 400}}},
        {"BlockZero", {memoAt(1), memoAt(0, true), memoAt(2), memoAt(5)}, memo, {{Kind::BlockZero, 2, 0}}},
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
        EXPECT_FALSE(result.misalignment);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, MemocheckFaultTest, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemocheckFaultDetailTest, ProblemsCarryTheOtherMemoAndTheLimits) {
    // Block 5's memo is not referenced: the highest in use is the one at 2.
    const std::string memo = threeMemos().bytes(4);
    const CheckResult result = analyse({memoAt(1), memoAt(2), memoAt(3), memoAt(2, true), memoAt(9)}, memo, 0, 6);
    ASSERT_EQ(result.problems.size(), 5u) << firstProblem(result);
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

// ---------------------------------------------------------------------------
// Shifts.

// Memos of 2, 3, 2 and 2 blocks at 1, 3, 7 and 9, old text (with its 26) in
// block 6 between the second and the third.
struct Layout {
    std::vector<Record> records;
    std::string memo;
};

Layout fourMemos() {
    MemoFileBuilder builder;
    Layout layout;
    layout.records.push_back(memoAt(builder.memo(memoText(700, 1))));
    layout.records.push_back(memoAt(builder.memo(memoText(1200, 2))));
    builder.block(memoText(200, 3) + "\x1a\x1a");
    layout.records.push_back(memoAt(builder.memo(memoText(900, 4)), true));
    layout.records.push_back(memoAt(builder.memo(memoText(600, 5))));
    layout.memo = builder.bytes();
    return layout;
}

struct ShiftCase {
    const char* name;
    uint64_t damageAfter;
    int damageCount;
    bool damageInserts;
    int shift;
    uint64_t after;
    uint64_t low;
    uint64_t high;
    bool withinMemo;
    uint64_t inPlaceAtBoth = 0;
};

class MemocheckShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(MemocheckShiftTest, NamesTheShiftAndTheRepairThatUndoesIt) {
    const ShiftCase& c = GetParam();
    const Layout layout = fourMemos();
    ASSERT_TRUE(analyse(layout.records, layout.memo).problems.empty());
    const std::string damaged = shifted(layout.memo, c.damageAfter, c.damageCount, c.damageInserts);
    for (std::size_t piece : {0, 333}) {
        const CheckResult result = analyse(layout.records, damaged, piece);
        ASSERT_TRUE(result.misalignment) << firstProblem(result);
        const Misalignment& m = *result.misalignment;
        EXPECT_EQ(m.fromBlock, 7u);
        EXPECT_EQ(m.record, 3u);
        EXPECT_EQ(m.shift, c.shift);
        EXPECT_EQ(m.after, c.after);
        EXPECT_EQ(m.afterLow, c.low);
        EXPECT_EQ(m.afterHigh, c.high);
        EXPECT_EQ(m.withinMemo, c.withinMemo);
        EXPECT_EQ(m.inPlaceAtBoth, c.inPlaceAtBoth);
        const auto misaligned = std::count_if(result.problems.begin(), result.problems.end(),
                                              [](const Problem& p) { return p.kind == Kind::Misalignment; });
        EXPECT_EQ(misaligned, 1);

        const std::string fixed = repaired(damaged, m);
        const CheckResult again = analyse(layout.records, fixed, piece);
        EXPECT_TRUE(again.problems.empty()) << firstProblem(again);
        // Every memo's blocks are back where they were.
        for (uint64_t block : {1, 3, 4, 5, 7, 8, 9, 10}) {
            EXPECT_EQ(fixed.substr(block * BLOCK, BLOCK), layout.memo.substr(block * BLOCK, BLOCK)) << block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shifts, MemocheckShiftTest,
                         ::testing::Values(
                             // The old text block lost: the memos lie a block below their pointers.
                             ShiftCase{"OneBlockLost", 5, 1, false, 1, 5, 5, 5, false},
                             // Two zero blocks behind the second memo.
                             ShiftCase{"TwoBlocksTooMany", 5, 2, true, -2, 5, 5, 6, false},
                             // Three zero blocks behind the old text: the second memo's pointer
                             // also fits 3 blocks on, where the old text begins, so the range
                             // reaches back to the first memo's end; the repair takes the second
                             // as unshifted.
                             ShiftCase{"ThreeBlocksTooManyFurtherOn", 6, 3, true, -3, 5, 2, 6, false, 1},
                             // Zero blocks inside the second memo, which then reads on to block 7.
                             ShiftCase{"BlocksInsertedIntoAMemo", 3, 2, true, -2, 3, 3, 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemocheckShiftDetailTest, SingleBlockMemosLeaveAWideRange) {
    // Every block both ends a memo and follows an end: the pointers fit at
    // either shift, and only the last one, now beyond the file, tells.
    MemoFileBuilder builder;
    std::vector<Record> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(memoAt(builder.memo(memoText(50, static_cast<unsigned>(i)))));
    const std::string damaged = shifted(builder.bytes(), 3, 1, false);
    const CheckResult result = analyse(records, damaged);
    ASSERT_TRUE(result.misalignment) << firstProblem(result);
    const Misalignment& m = *result.misalignment;
    EXPECT_EQ(m.shift, 1);
    EXPECT_EQ(m.fromBlock, 10u);
    EXPECT_EQ(m.inPlaceAtBoth, 8u);  // pointers 2 to 9
    EXPECT_EQ(m.afterLow, 1u);
    EXPECT_EQ(m.afterHigh, 8u);
    EXPECT_GE(m.after, m.afterLow);
    EXPECT_LE(m.after, m.afterHigh);
    EXPECT_FALSE(m.withinMemo);
}

TEST(MemocheckShiftDetailTest, TheSmallestShiftThatFitsIsReported) {
    // 64 zero blocks behind the second memo: the third and fourth memo's
    // pointers, 7 and 9, also fit 6 blocks lower, where the first two
    // memos begin, and 6 is the smaller shift.
    const Layout layout = fourMemos();
    const CheckResult result = analyse(layout.records, shifted(layout.memo, 5, 64, true));
    ASSERT_TRUE(result.misalignment);
    EXPECT_EQ(result.misalignment->shift, 6);
}

TEST(MemocheckShiftDetailTest, ShiftsBeyondSixtyFourBlocksAreNotLookedFor) {
    // A first memo of 100 blocks: no smaller shift lands the later pointers
    // on the start of a memo.
    MemoFileBuilder builder;
    std::vector<Record> records;
    records.push_back(memoAt(builder.memo(memoText(100 * BLOCK - 100))));
    records.push_back(memoAt(builder.memo(memoText(700, 2))));
    const uint64_t after = builder.blocks() - 1;
    records.push_back(memoAt(builder.memo(memoText(700, 3))));
    records.push_back(memoAt(builder.memo(memoText(700, 4))));
    const std::string memo = builder.bytes();
    for (int count : {1, 63, 64, 65, 80}) {
        const CheckResult result = analyse(records, shifted(memo, after, count, true), 4096);
        ASSERT_EQ(result.misalignment.has_value(), count <= MAX_SHIFT) << count;
        if (result.misalignment) {
            EXPECT_EQ(result.misalignment->shift, -count);
            EXPECT_EQ(result.misalignment->after, after);
        }
    }
}

TEST(MemocheckShiftDetailTest, APointerMisplacedAtEveryShiftHidesTheShift) {
    // The split must hold for every pointer from it on: one that fits
    // nowhere (a zero block) leaves the shift unreported.
    Layout layout = fourMemos();
    std::string damaged = shifted(layout.memo, 5, 1, false);
    damaged += std::string(BLOCK, '\0');
    layout.records.push_back(memoAt(damaged.size() / BLOCK - 1));
    const CheckResult result = analyse(layout.records, damaged);
    EXPECT_FALSE(result.misalignment);
}

TEST(MemocheckShiftDetailTest, AHealthyFileWithOldTextIsNotShifted) {
    const Healthy table = healthyTable();
    EXPECT_FALSE(analyse(table.records, table.memo).misalignment);
}

}  // namespace
}  // namespace memokit::memocheck
