/*
 * Checks how a memo file's length becomes block numbers, and where a block's first end-of-memo
 * byte is found.
 */
#include "files/memo_file.h"

#include <gtest/gtest.h>

#include <string>

namespace memokit {
namespace {

struct LengthCase {
    int64_t length;
    int64_t blocks;
    int64_t lastBlock;
};

// Blocks count from 0, so the last is the count less one, and -1 when no whole block exists: 1300
// bytes hold two of 512, the last being 1.
class MemoFileLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(MemoFileLengthTest, CountsWholeBlocksOnly) {
    const LengthCase& c = GetParam();
    const MemoFile file{c.length};
    EXPECT_EQ(file.blockCount(), c.blocks);
    EXPECT_EQ(file.lastBlock(), c.lastBlock);
}

// Test names come from the lengths, so each length may appear once.
INSTANTIATE_TEST_SUITE_P(Lengths, MemoFileLengthTest,
                         ::testing::Values(LengthCase{0, 0, -1}, LengthCase{511, 0, -1}, LengthCase{512, 1, 0},
                                           LengthCase{1300, 2, 1}, LengthCase{64LL * 1024 * 1024, 131072, 131071},
                                           LengthCase{(1LL << 34) + 511, 1LL << 25, (1LL << 25) - 1}),
                         [](const auto& info) { return "length_" + std::to_string(info.param.length); });

TEST(MemoFileTest, FindsTheFirstEndOfMemoByteOnly) {
    std::string block(BLOCK_SIZE, 'x');
    EXPECT_EQ(findEndOfMemo(block), -1);
    // The later mark is planted first; the lower position must win.
    block[300] = static_cast<char>(END_OF_MEMO);
    block[100] = static_cast<char>(END_OF_MEMO);
    EXPECT_EQ(findEndOfMemo(block), 100);
    // A mark at position 0 must not be confused with -1, none found.
    block[0] = 26;
    EXPECT_EQ(findEndOfMemo(block), 0);
}

}  // namespace
}  // namespace memokit
