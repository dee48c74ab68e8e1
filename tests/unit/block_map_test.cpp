// The block map's shortcuts held to the walks they stand for: the reach of
// the memo at every block against startsMemo and memoEnd, and the pieces of
// an edited view against the block each of its blocks comes from (and the
// blocks looked up among them against the same).
#include "memocheck/block_map.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace memokit::memocheck {
namespace {

// Text, ends, garbage, lone end bytes and zero blocks in runs of every
// length that matters: memos longer than the longest one read, zero runs
// longer than the longest one looked back through.
BlockMap randomMap(std::mt19937& random, int64_t blocks) {
    BlockMap map;
    while (map.size() < blocks) {
        const unsigned kind = random() % 12;
        if (kind == 0) {
            const unsigned length = random() % 3 == 0 ? ZERO_RUN_LOOKED_AT - 2 + random() % 4 : 1 + random() % 6;
            map.addZeroBlocks(length);
        } else if (kind == 1) {
            for (unsigned i = 0, length = MAX_MEMO_BLOCKS - 2 + random() % 4; i < length; ++i)
                map.add(0);
        } else {
            static constexpr uint8_t FLAGS[] = {0, 0, HAS_END, HAS_END, HAS_END, DIRTY, DIRTY | HAS_END,
                                                 NO_START | HAS_END, DBASE4, ZERO | DIRTY};
            map.add(FLAGS[random() % std::size(FLAGS)]);
        }
    }
    return map;
}

TEST(BlockMapTest, TheReachOfEveryBlockIsWhatTheWalksTell) {
    std::mt19937 random(18);
    for (int round = 0; round < 40; ++round) {
        const BlockMap map = randomMap(random, round < 4 ? round : 3000 + random() % 20000);
        const MapView view(map);
        const std::vector<uint16_t> reaches = memoReaches(map);
        ASSERT_EQ(static_cast<int64_t>(reaches.size()), map.size());
        for (int64_t block = 0; block < map.size(); ++block) {
            uint16_t expected = NOT_A_START;
            if (view.startsMemo(block)) {
                const int64_t end = view.memoEnd(block, map.size());
                expected = end < 0 ? NO_CLEAN_END : static_cast<uint16_t>(end - block + 1);
            }
            ASSERT_EQ(reaches[static_cast<std::size_t>(block)], expected) << "block " << block << " of round " << round;
        }
    }
}

TEST(BlockMapTest, PiecesAreWhereEachBlockComesFrom) {
    std::mt19937 random(20);
    for (int round = 0; round < 400; ++round) {
        BlockMap map;
        map.addZeroBlocks(round % 50 == 0 ? 0 : 1 + random() % 60);
        MapView view(map);
        // Edits anywhere: before block 0, inside, at the end and past it;
        // every other round from the file's end backwards, as the repairs
        // run (a walk of its own), places repeated and edits running into
        // the ones before them.
        const bool backwards = round % 2 == 1;
        int64_t highest = static_cast<int64_t>(map.size()) + 11;
        for (int edits = 1 + random() % (backwards ? 12 : 4); edits > 0; --edits) {
            const int64_t after =
                backwards ? highest - static_cast<int64_t>(random() % 8) : static_cast<int64_t>(random() % (view.size() + 12)) - 1;
            if (backwards) highest = std::max<int64_t>(after, -1);
            view.apply({std::max<int64_t>(after, -1), 1 + static_cast<int64_t>(random() % 9), random() % 2 == 0});
        }
        const std::vector<MapView::Piece> pieces = view.pieces();
        int64_t block = 0;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const MapView::Piece& piece = pieces[p];
            ASSERT_EQ(piece.from, block) << "the pieces leave a gap or overlap, round " << round;
            ASSERT_LT(piece.from, piece.to);
            // Where a run of the file is split matters (a memo inside one
            // piece is read from the unedited map): the walk splits as the
            // edits one after the other do, which an edit that moves nothing,
            // far past the end and out of order, makes the pieces take.
            if (backwards) {
                MapView unordered = view;
                unordered.apply({view.size() + 1000, 0, false});
                const std::vector<MapView::Piece> edited = unordered.pieces();
                ASSERT_EQ(edited.size(), pieces.size()) << "round " << round;
                ASSERT_EQ(edited[p].from, piece.from) << "round " << round;
                ASSERT_EQ(edited[p].to, piece.to) << "round " << round;
                ASSERT_EQ(edited[p].source, piece.source) << "round " << round;
            }
            for (; block < piece.to; ++block) {
                const int64_t source = view.source(block);
                if (piece.source == MapView::Piece::INSERTED) {
                    ASSERT_TRUE(view.inserted(block)) << "block " << block << ", round " << round;
                } else if (piece.source == MapView::Piece::PAST_THE_FILE) {
                    ASSERT_GE(source, map.size()) << "block " << block << ", round " << round;
                } else {
                    ASSERT_EQ(source, piece.source + (block - piece.from)) << "block " << block << ", round " << round;
                    ASSERT_LT(source, map.size());
                }
            }
        }
        ASSERT_EQ(block, view.size()) << "round " << round;
        // Blocks looked up among the kept pieces read as through the edits.
        MapView kept = view;
        kept.keepPieces();
        for (block = 0; block < view.size(); ++block) {
            const int64_t walked = view.source(block);
            const int64_t looked = kept.source(block);
            ASSERT_TRUE(looked == walked || (walked >= map.size() && looked >= map.size()))
                << "block " << block << " comes from " << walked << ", not " << looked << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace memokit::memocheck
