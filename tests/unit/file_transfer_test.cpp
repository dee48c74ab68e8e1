// The bulk forms of the file against what they stand for: the same run of
// 512-byte readBytes and writeBytes calls on channels, made on a second pair
// of files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/failure.h"
#include "file_test_support.h"
#include "files/channel_table.h"
#include "files/memo_file.h"
#include "program/process_signals.h"

namespace memokit {
namespace {

using test::patternBytes;
using test::readFile;
using test::writeFile;

// The start of a case: what both files hold and where the work begins in each. A start may lie
// past the end of its file.
struct Files {
    std::string source;
    std::string dest;
    int64_t sourceStart = 0;
    int64_t destStart = 0;
};

struct Outcome {
    std::string dest;
    int64_t sourcePosition = 0;
    int64_t destPosition = 0;
    int64_t count = 0;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest prints a failed comparison with this. The destination is shown by its size, as it can
// be megabytes of binary data.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{dest " << o.dest.size() << " bytes, positions " << o.sourcePosition << "/" << o.destPosition
               << ", count " << o.count << "}";
}

// What an action did: its count, and where it left the source and the
// destination.
struct Moved {
    int64_t count = 0;
    int64_t sourceEnd = 0;
    int64_t destEnd = 0;
};

using Action = std::function<Moved(ChannelTable&)>;

// Where the channels' positions stand after the piece sequence.
Moved byPositions(ChannelTable& table, int64_t count) {
    // readBytes and writeBytes move the channels' positions, so the ends are read from there. The
    // bulk calls are given offsets, and their actions work the ends out from those and the count
    // instead.
    return {count, table.channel(1).getPosition(), table.channel(2).getPosition()};
}

// Channel 1 on a file holding files.source in `sourceDir`, channel 2 on one
// holding files.dest in `destDir`, both at their start positions.
Outcome run(const std::string& sourceDir, const std::string& destDir, const Files& files, const Action& action) {
    // Both files are written anew for each run, so the piece run and the bulk run start from the
    // same bytes. The channels open them by lower-case names and still reach the upper-case files.
    writeFile(sourceDir + "/SOURCE.DBT", files.source);
    writeFile(destDir + "/NEWMEMO.DBT", files.dest);
    ChannelTable table;
    table.openChannel(1, sourceDir + "/source.dbt");
    table.openChannel(2, destDir + "/newmemo.dbt");
    table.channel(1).setPosition(static_cast<double>(files.sourceStart));
    table.channel(2).setPosition(static_cast<double>(files.destStart));
    const Moved moved = action(table);
    Outcome outcome;
    outcome.count = moved.count;
    outcome.sourcePosition = moved.sourceEnd;
    outcome.destPosition = moved.destEnd;
    // Cleared before the file is read back, so that the comparison is of what reached the file and
    // not of what a channel may still hold.
    table.clear();
    outcome.dest = readFile(destDir + "/NEWMEMO.DBT");
    return outcome;
}

// The piece sequence: read up to 512 bytes, stop at an empty piece, write it.
int64_t copyPieces(ChannelTable& table, int64_t maxBytes, bool keep) {
    int64_t total = 0;
    while (total < maxBytes) {
        // The last piece is cut to what is left: a limit of 1000 is read as 512 and 488.
        const std::string piece =
            table.channel(1).readBytes(static_cast<int>(std::min<int64_t>(BLOCK_SIZE, maxBytes - total)));
        // This stop has to come before the write: writeBytes of an empty string would set the
        // destination's length to its position, as SetLengthIsTheEmptyWrite shows. A piece that is
        // merely short does not end the loop.
        if (piece.empty()) break;
        if (keep) table.channel(2).writeBytes(piece);
        total += static_cast<int64_t>(piece.size());
    }
    return total;
}

// The piece sequence of copyPieces on the channels.
Action inPieces(int64_t maxBytes, bool keep) {
    // The copy is an argument and so is done before byPositions reads the positions. The limits
    // are captured by value, as the action outlives this call.
    return [=](ChannelTable& t) { return byPositions(t, copyPieces(t, maxBytes, keep)); };
}

// OpenFile::copyTo from the start offsets.
Action bulkCopy(const Files& files, int64_t maxBytes) {
    return [=](ChannelTable& t) {
        const int64_t count = t.file(1).copyTo(files.sourceStart, t.file(2), files.destStart, maxBytes);
        return Moved{count, files.sourceStart + count, files.destStart + count};
    };
}

class FileTransferTest : public ::testing::Test {
protected:
    ProcessSignals signals;  // SIGPIPE and SIGXFSZ come back as failed writes
    Outcome runHere(const Files& files, const Action& action) { return run(dir.path(), dir.path(), files, action); }
    test::TempDir dir;
};

TEST_F(FileTransferTest, CopyToGivesWhatThePieceSequenceGives) {
    const int64_t MORE_THAN_ALL = int64_t{1} << 40;
    for (std::size_t length : {0u, 100u, 512u, 1300u, 3u * 1024 * 1024 + 77}) {
        // Source start 700 lies past the end of the three shortest files, where nothing is copied
        // and the destination must stay as it is. Destination start 6000 lies past its 5000 bytes,
        // so a copy there leaves a gap between.
        for (int64_t sourceStart : {0, 700}) {
            for (int64_t maxBytes : {int64_t{0}, int64_t{512}, int64_t{1000}, MORE_THAN_ALL}) {
                for (int64_t destStart : {0, 6000}) {
                    SCOPED_TRACE(::testing::Message() << "length " << length << " from " << sourceStart << " max "
                                                      << maxBytes << " to " << destStart);
                    const Files files{patternBytes(length, 1), patternBytes(5000, 2), sourceStart, destStart};
                    const Outcome expected = runHere(files, inPieces(maxBytes, true));
                    const Outcome actual = runHere(files, bulkCopy(files, maxBytes));
                    EXPECT_EQ(actual, expected);
                    EXPECT_EQ(actual.dest, expected.dest);
                }
            }
        }
    }
}

TEST_F(FileTransferTest, CopyToAcrossTwoFileSystemsGivesThePieceSequence) {
    char pattern[] = "/dev/shm/memokit-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm here";
    const std::string otherDir = pattern;
    const Files files{patternBytes(2 * 1024 * 1024 + 300, 3), patternBytes(100, 4), 512, 50};
    const Outcome expected = run(otherDir, dir.path(), files, inPieces(int64_t{1} << 40, true));
    // 2097452 bytes less the start of 512 give 2096940 to copy, which from offset 50 run over the
    // end of the destination's old 100 bytes and far past it.
    const Outcome actual = run(otherDir, dir.path(), files, bulkCopy(files, int64_t{1} << 40));
    std::filesystem::remove_all(otherDir);
    EXPECT_EQ(actual, expected);
}

// Two channels on one file, the destination one block ahead: each piece is
// read after the piece before it was written over it, which only the piece
// sequence reproduces.
TEST_F(FileTransferTest, CopyToWithinOneFileFollowsThePiecesOneByOne) {
    // Runs an action on a fresh file of four blocks that both channels have open under two
    // spellings of one name. Only channel 2 needs a position set, as channel 1 reads from the
    // start.
    auto sameFile = [&](const std::function<int64_t(ChannelTable&)>& action) {
        writeFile(dir / "MEMO.DBT", patternBytes(2048, 5));
        ChannelTable table;
        table.openChannel(1, dir / "memo.dbt");
        table.openChannel(2, dir / "MEMO.DBT");
        table.channel(2).setPosition(512);
        const int64_t count = action(table);
        table.clear();
        return std::make_pair(count, readFile(dir / "MEMO.DBT"));
    };
    // Each write puts one more block ahead of the reader, so no read meets the end and only the
    // limit stops the loop: nine pieces of 512 and one of 392 make 5000, and block 0 is repeated
    // to the end of the file.
    const auto expected = sameFile([](ChannelTable& t) { return copyPieces(t, 5000, true); });
    const auto actual = sameFile([](ChannelTable& t) { return t.file(1).copyTo(0, t.file(2), 512, 5000); });
    // Reading all 2048 bytes at once and then writing them would put the old block 1 into block 2,
    // and this comparison would show it.
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(actual.second.substr(512, 512), patternBytes(2048, 5).substr(0, 512));
}

// /proc/version says it has length 0 but reads give its text.
TEST_F(FileTransferTest, CopyToTakesWhatReadsGiveNotWhatTheLengthSays) {
    auto copyVersion = [&](bool inPieces) {
        ChannelTable table;
        if (test::failureCodeOf([&] { table.openChannel(1, "/proc/version"); }) != 0) return std::string("-");
        table.openChannel(2, dir / (inPieces ? "pieces" : "bulk"));
        if (inPieces) {
            copyPieces(table, 1 << 20, true);
        } else {
            table.file(1).copyTo(0, table.file(2), 0, 1 << 20);
        }
        table.clear();
        return readFile(dir / (inPieces ? "PIECES" : "BULK"));
    };
    const std::string expected = copyVersion(true);
    if (expected == "-") GTEST_SKIP() << "/proc/version cannot be opened for writing here";
    // An empty expectation would let a copy that goes by the length of 0 pass.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(copyVersion(false), expected);
}

TEST_F(FileTransferTest, CopyToADeviceReadsLikeDroppedPieces) {
    writeFile(dir / "SOURCE.DBT", patternBytes(1300));
    ChannelTable table;
    table.openChannel(1, dir / "source.dbt");
    table.openChannel(2, "NULL:");
    table.openChannel(3, "/dev/null");
    EXPECT_EQ(table.file(1).copyTo(0, table.file(2), 0, 1000), 1000);
    EXPECT_EQ(table.file(1).copyTo(1000, table.file(3), 0, 1000), 300);
    EXPECT_EQ(table.file(2).copyTo(0, table.file(1), 0, 1000), 0);  // a device gives no bytes
    // This file was the destination of the last copy; with no bytes to take it must be neither cut
    // nor changed.
    EXPECT_EQ(readFile(dir / "SOURCE.DBT"), patternBytes(1300));
}

TEST_F(FileTransferTest, SkipMovesOnAsDroppedPiecesDo) {
    // From 1000 a skip of 512 finds 300 bytes and ends at 1300; from 1300 or 5000 it finds none
    // and stays where it is.
    for (int64_t sourceStart : {0, 1000, 1300, 5000}) {
        for (int64_t maxBytes : {0, 1, 512, 2048}) {
            SCOPED_TRACE(::testing::Message() << "from " << sourceStart << " skip " << maxBytes);
            const Files files{patternBytes(1300), "", sourceStart, 0};
            const Outcome expected = runHere(files, inPieces(maxBytes, false));
            const Outcome actual = runHere(files, [&](ChannelTable& t) {
                const int64_t count = t.file(1).skip(sourceStart, maxBytes);
                return Moved{count, sourceStart + count, 0};
            });
            EXPECT_EQ(actual, expected);
        }
    }
}

TEST_F(FileTransferTest, WriteZerosGivesWhatZeroPiecesGive) {
    for (int64_t count : {0, 1, 512, 1000, 3 * 512 * 1024 + 5}) {
        SCOPED_TRACE(::testing::Message() << "zeros " << count);
        const Files files{"", patternBytes(3000), 0, 1000};
        const Outcome expected = runHere(files, [&](ChannelTable& t) {
            // A count of 0 makes no call at all, so writeZeros must then leave the 3000 bytes
            // whole, not cut them at 1000 as an empty write would. The largest count is 3072
            // blocks and a last piece of 5.
            for (int64_t left = count; left > 0; left -= BLOCK_SIZE) {
                t.channel(2).writeBytes(
                    std::string(static_cast<std::size_t>(std::min<int64_t>(left, BLOCK_SIZE)), '\0'));
            }
            return byPositions(t, 0);
        });
        const Outcome actual = runHere(files, [&](ChannelTable& t) {
            t.file(2).writeZeros(files.destStart, count);
            return Moved{0, 0, files.destStart + count};
        });
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(FileTransferTest, SetLengthIsTheEmptyWrite) {
    for (int64_t destStart : {0, 1536, 3000, 4000}) {
        SCOPED_TRACE(destStart);
        const Files files{"", patternBytes(3000), 0, destStart};
        const Outcome expected = runHere(files, [](ChannelTable& t) {
            t.channel(2).writeBytes("");
            return byPositions(t, 0);
        });
        const Outcome actual = runHere(files, [&](ChannelTable& t) {
            t.file(2).setLength(destStart);
            return Moved{0, 0, destStart};
        });
        EXPECT_EQ(actual, expected);
        // Ties the result to the number asked for, as both ways could agree on a wrong length.
        EXPECT_EQ(static_cast<int64_t>(actual.dest.size()), destStart);
    }
}

TEST_F(FileTransferTest, MakeEmptyLeavesNoByteAndTheChannelKeepsItsPosition) {
    writeFile(dir / "NEWMEMO.DBT", patternBytes(3000));
    ChannelTable table;
    table.openChannel(2, dir / "newmemo.dbt");
    table.channel(2).readBytes(100);
    table.file(2).makeEmpty();
    EXPECT_EQ(table.channel(2).getLength(), 0);
    EXPECT_EQ(table.channel(2).getPosition(), 100);
    EXPECT_EQ(table.channel(2).readBytes(10), "");
    // At the start lay the 100 bytes read before the emptying; they must not come back from
    // anything kept in memory.
    table.channel(2).setPosition(0);
    EXPECT_EQ(table.channel(2).readBytes(10), "");
}

}  // namespace
}  // namespace memokit
