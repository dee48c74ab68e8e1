// A block's flags as memocheck keeps them, held to the rule written out
// plainly byte by byte: blocks with each kind of byte before and behind the
// first 26, that 26 at the edges of the lanes the fast build reads in, the
// counts at their limits, random blocks and short last blocks.
#include "memocheck/block_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace memokit::memocheck {
namespace {

// The rule: all zeros; a 26 (the first one ends the text); a lone 26 first;
// the dBase IV header; before the first 26 a NUL, or 4 odd bytes (controls
// but tab, line feed, carriage return; DEL; 0xFF) or one in 32, or bytes
// above 127 in more than an eighth of the text (8 at least) or a quarter.
uint8_t plainFlags(const std::string& block) {
    if (block.find_first_not_of('\0') == std::string::npos) return ZERO | DIRTY;
    uint8_t flags = 0;
    const std::size_t end = block.find('\x1a');
    if (end != std::string::npos) flags |= HAS_END;
    if (block[0] == '\x1a' && (block.size() < 2 || block[1] != '\x1a')) flags |= NO_START;
    if (block.compare(0, 4, std::string("\xFF\xFF\x08\x00", 4)) == 0) flags |= DBASE4;
    const std::size_t length = end == std::string::npos ? block.size() : end;
    int nul = 0, odd = 0, high = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(block[i]);
        nul += b == 0;
        odd += (b < 32 && b != 9 && b != 10 && b != 13) || b == 127 || b == 255;
        high += b >= 128;
    }
    const auto n = static_cast<int>(length);
    if (nul > 0 || odd >= 4 || odd * 32 > n || (high >= 8 && high * 8 > n) || (n >= 8 && high * 4 > n)) flags |= DIRTY;
    return flags;
}

TEST(BlockFlagsTest, EveryBlockAsTheRuleSays) {
    std::vector<std::string> blocks;
    const std::string text(512, 'a');
    for (int end : {-1, 0, 1, 30, 31, 32, 33, 63, 64, 255, 256, 480, 510, 511}) {
        for (int value = 0; value < 256; ++value) {
            for (int at : {0, 5, 31, 32, 200, 509, 511}) {
                std::string b = text;
                if (end >= 0) b[static_cast<std::size_t>(end)] = '\x1a';
                if (at != end) b[static_cast<std::size_t>(at)] = static_cast<char>(value);
                blocks.push_back(b);
            }
        }
        // The counts at their limits, all before the end or around it.
        for (int count = 0; count <= 140; count += 1) {
            for (char kind : {'\x01', '\x7f', '\xff', '\x80', '\x00'}) {
                std::string b = text;
                if (end >= 0) b[static_cast<std::size_t>(end)] = '\x1a';
                for (int i = 0; i < count; ++i) {
                    const auto at = static_cast<std::size_t>((i * 7 + 3) % 512);
                    if (static_cast<int>(at) != end) b[at] = kind;
                }
                blocks.push_back(b);
            }
        }
    }
    blocks.push_back(std::string(512, '\0'));
    blocks.push_back(std::string("\xFF\xFF\x08\x00", 4) + std::string(508, 'x'));
    blocks.push_back(std::string("\x1a\x1a") + std::string(510, '\0'));
    std::mt19937 random(1987);
    for (int i = 0; i < 20000; ++i) {
        std::string b(i % 5 == 0 ? 1 + random() % 511 : 512, '\0');
        for (char& c : b)
            c = static_cast<char>(i % 3 == 0 ? random() : 32 + random() % 95);
        blocks.push_back(b);
    }
    for (const std::string& b : blocks) {
        ASSERT_EQ(blockFlags(b), plainFlags(b)) << "a block of " << b.size() << " bytes, the 26 at " << b.find('\x1a');
    }
}

TEST(BlockFlagsTest, WhatTheWritersBufferLeftBehindAMemosEnd) {
    // The block before: text to its end. Behind a memo's end bytes the
    // bytes of that block (as dBase's one buffer leaves them), others,
    // zeros (python3-dbf, Perl's XBase) or others ending in them (the
    // last bytes all alike tell nothing), too few to tell, or no end.
    std::string before(512, '\0');
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = static_cast<char>('a' + i % 23);
    const auto memo = [&](std::size_t length, const std::string& behind) {
        std::string block = std::string(length, 'M') + "\x1a\x1a" + behind;
        block.resize(512, '\0');
        return block;
    };
    std::string repeated = before;
    repeated.replace(0, 102, std::string(100, 'M') + "\x1a\x1a");
    std::string other = repeated;
    other[300] = '#';
    const struct {
        const char* name;
        std::string block;
        WrittenAfter expected;
    } cases[] = {
        {"the block before's bytes", repeated, WrittenAfter::THE_BLOCK_BEFORE},
        {"one byte other", other, WrittenAfter::ANOTHER},
        {"zeros", memo(100, ""), WrittenAfter::UNKNOWN},
        {"others ending in zeros", memo(100, "others"), WrittenAfter::UNKNOWN},
        {"eight bytes of the block before", memo(502, before.substr(504)), WrittenAfter::THE_BLOCK_BEFORE},
        {"seven bytes", memo(503, before.substr(505)), WrittenAfter::UNKNOWN},
        {"one end byte", std::string(100, 'M') + "\x1a" + before.substr(101), WrittenAfter::UNKNOWN},
        {"no end", before, WrittenAfter::UNKNOWN},
        {"a short block", repeated.substr(0, 400), WrittenAfter::UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writtenAfter(c.block, before), c.expected) << c.name;
}

}  // namespace
}  // namespace memokit::memocheck
