// The blocks that memocheck's thread scans ahead are what the scanner tells
// of the same bytes in order: through holes, doubled runs across the
// thread's steps and windows, and a ring that wraps round.
#include "memocheck/flags_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/file_descriptor.h"
#include "file_test_support.h"
#include "files/channel_name.h"
#include "files/memo_file.h"

namespace memokit::memocheck {
namespace {

// Text with and without an end byte, zero blocks, garbage and copies of one
// of the seven blocks before.
std::string blocksOf(std::size_t count, std::mt19937& random) {
    std::string bytes;
    for (std::size_t b = 0; b < count; ++b) {
        std::string block(BLOCK_SIZE, '\0');
        switch (random() % 6) {
        case 0:
            break;  // zeros
        case 1:
            for (char& c : block)
                c = static_cast<char>(random());
            break;
        case 2:
            if (b >= 7) {
                block = bytes.substr((b - 1 - random() % 7) * BLOCK_SIZE, BLOCK_SIZE);
                break;
            }
            [[fallthrough]];
        default:
            for (char& c : block)
                c = static_cast<char>('a' + random() % 26);
            if (random() % 2) block[random() % BLOCK_SIZE] = 0x1A;
        }
        bytes += block;
    }
    return bytes;
}

TEST(FlagsAheadTest, WhatTheThreadScansIsWhatTheScannerTellsOfTheBytesInOrder) {
    std::mt19937 random(22);
    constexpr std::size_t BLOCKS = 100'000;
    // A hole of 64 KiB in the middle, a page-aligned one.
    constexpr std::size_t HOLE_FROM = 10'000 * BLOCK_SIZE;
    constexpr std::size_t HOLE_BYTES = 64 << 10;
    std::string bytes = blocksOf(BLOCKS, random);
    bytes.replace(HOLE_FROM, HOLE_BYTES, HOLE_BYTES, '\0');
    // Before the hole eight blocks alike (a doubled run), and behind it one
    // more of them: not a doubled one, the blocks just before it being the
    // hole's zeros.
    const std::string alike(BLOCK_SIZE, 'd');
    for (std::size_t b = 1; b <= 8; ++b)
        bytes.replace(HOLE_FROM - b * BLOCK_SIZE, BLOCK_SIZE, alike);
    bytes.replace(HOLE_FROM + HOLE_BYTES, BLOCK_SIZE, alike);
    test::TempDir dir;
    {
        const FileDescriptor fd(::open((dir / "T.DBT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd.isOpen());
        ASSERT_EQ(::pwrite(fd.get(), bytes.data(), HOLE_FROM, 0), static_cast<ssize_t>(HOLE_FROM));
        const std::size_t after = HOLE_FROM + HOLE_BYTES;
        ASSERT_EQ(::pwrite(fd.get(), bytes.data() + after, bytes.size() - after, static_cast<off_t>(after)),
                  static_cast<ssize_t>(bytes.size() - after));
    }
    std::vector<ScannedBlock> expected;
    BlockScanner scanner;
    for (std::size_t b = 0; b < BLOCKS; ++b)
        expected.push_back(scanner.scan(std::string_view(bytes).substr(b * BLOCK_SIZE, BLOCK_SIZE), b, b, false));

    const OpenFile memo = OpenFile::open(parseChannelName(dir / "T.DBT"));
    if (memo.dataStart(static_cast<int64_t>(HOLE_FROM)) == static_cast<int64_t>(HOLE_FROM))
        GTEST_SKIP() << "this file system keeps no holes";
    constexpr int64_t FIRST = 512;
    constexpr int64_t RING = 4 * FlagsAhead::MOST_ASKED + 1000;
    FlagsAhead ahead(memo, FIRST, BLOCKS, RING);
    int64_t wrapped = 0;
    for (int64_t from = FIRST; from < static_cast<int64_t>(BLOCKS);) {
        const int64_t count = std::min<int64_t>(1 + static_cast<int64_t>(random() % 700), BLOCKS - from);
        const ScannedBlock* got = ahead.scanned(from, count);
        if (from % RING + count > RING) {
            EXPECT_EQ(got, nullptr) << "across the ring's end, at block " << from;
            ++wrapped;
        } else {
            ASSERT_NE(got, nullptr) << "block " << from;
            for (int64_t i = 0; i < count; ++i) {
                const ScannedBlock& want = expected[static_cast<std::size_t>(from + i)];
                ASSERT_EQ(got[i].flags, want.flags) << "block " << from + i;
                ASSERT_EQ(got[i].tag, want.tag) << "block " << from + i;
            }
        }
        from += count;
        ahead.done(from);
    }
    EXPECT_GT(wrapped, 0) << "the ring came round";
}

}  // namespace
}  // namespace memokit::memocheck
