#include "files/memo_file.h"

#include <gtest/gtest.h>

#include <string>

namespace memokit {
namespace {

struct LengthCase {
    int64_t length;
    int64_t blocks;
    int64_t lastBlock;
    int64_t tail;
    int64_t tailOffset;
};

class MemoFileLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(MemoFileLengthTest, CountsWholeBlocksAndTheTailBehindThem) {
    const LengthCase& c = GetParam();
    const MemoFile file{c.length};
    EXPECT_EQ(file.blockCount(), c.blocks);
    EXPECT_EQ(file.lastBlock(), c.lastBlock);
    EXPECT_EQ(file.tailLength(), c.tail);
    EXPECT_EQ(file.tailOffset(), c.tailOffset);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MemoFileLengthTest,
                         ::testing::Values(LengthCase{0, 0, -1, 0, 0}, LengthCase{511, 0, -1, 511, 0},
                                           LengthCase{512, 1, 0, 0, 512}, LengthCase{1300, 2, 1, 276, 1024},
                                           LengthCase{64LL * 1024 * 1024, 131072, 131071, 0, 64LL * 1024 * 1024}));

TEST(MemoFileTest, BlockThreeIsBytes1536To2047) {
    EXPECT_EQ(MemoFile::blockOffset(3), 1536);
    EXPECT_EQ(MemoFile::blockOffset(4) - 1, 2047);
    EXPECT_EQ(BLOCK_SIZE, 512);
}

TEST(MemoFileTest, FindsTheFirstEndOfMemoByteOnly) {
    std::string block(BLOCK_SIZE, 'x');
    EXPECT_EQ(findEndOfMemo(block), -1);
    block[300] = static_cast<char>(END_OF_MEMO);
    block[100] = static_cast<char>(END_OF_MEMO);
    EXPECT_EQ(findEndOfMemo(block), 100);
    block[0] = 26;
    EXPECT_EQ(findEndOfMemo(block), 0);
}

TEST(MemoFileTest, TextBytesAreThePrintableRange) {
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(isTextByte(static_cast<unsigned char>(b)), b >= 32 && b <= 126) << b;
    }
}

}  // namespace
}  // namespace memokit
