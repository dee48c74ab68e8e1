// The file layer the engines use: requests at explicit offsets, their
// failure codes, and the watcher that keeps a channel's read window true.
#include "files/open_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/failure.h"
#include "file_test_support.h"
#include "files/byte_position.h"
#include "files/channel_table.h"
#include "program/process_signals.h"

namespace memokit {
namespace {

using test::failureCodeOf;
using test::patternBytes;
using test::readFile;
using test::writeFile;

class OpenFileTest : public ::testing::Test {
protected:
    ProcessSignals signals;  // SIGPIPE and SIGXFSZ come back as failed writes

    OpenFile fileOf(const std::string& content, const std::string& name = "MEMO.DBT") {
        writeFile(dir / name, content);
        return OpenFile::open(parseChannelName(dir / name));
    }
    test::TempDir dir;
};

TEST_F(OpenFileTest, ReadsAndWritesAtTheOffsetsGivenAndKeepsNoPositionOfItsOwn) {
    const std::string content = patternBytes(1300);
    OpenFile file = fileOf(content);
    std::string bytes(512, '\0');
    IoResult read = file.readAt(1024, bytes.data(), bytes.size());
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(bytes.substr(0, read.done), content.substr(1024));  // short at the end, no failure
    EXPECT_EQ(file.readAt(5000, bytes.data(), bytes.size()).done, 0u);

    EXPECT_EQ(file.writeAt(100, "abc", 3).done, 3u);
    file.writeAll(2000, "xy", 2);  // past the end: lengthens the file
    EXPECT_EQ(file.length(), 2002);
    read = file.readAt(99, bytes.data(), 5);
    EXPECT_EQ(bytes.substr(0, read.done), content.substr(99, 1) + "abc" + content.substr(103, 1));

    file.setLength(1000);
    EXPECT_EQ(file.length(), 1000);
    file.makeEmpty();
    EXPECT_EQ(file.length(), 0);
}

// Every read asks the file: a write through another description is seen at once.
TEST_F(OpenFileTest, AReadSeesTheFileAsItStandsNow) {
    OpenFile file = fileOf(patternBytes(4096));
    char byte = 0;
    ASSERT_EQ(file.readAt(10, &byte, 1).done, 1u);
    const int other = ::open((dir / "MEMO.DBT").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::pwrite(other, "Q", 1, 10), 1);
    ::close(other);
    ASSERT_EQ(file.readAt(10, &byte, 1).done, 1u);
    EXPECT_EQ(byte, 'Q');
}

TEST_F(OpenFileTest, DataEndIsWhereTheFirstHoleBegins) {
    OpenFile file = fileOf(patternBytes(8192));
    EXPECT_EQ(file.dataEnd(0), 8192);  // no hole: the file's end
    file.setLength(64 * 1024 * 1024);  // a long hole behind the data
    const int64_t end = file.dataEnd(0);
    // A file system that cannot tell says -1 or the file's end.
    if (end != -1 && end != file.length()) {
        EXPECT_GE(end, 8192);
        EXPECT_LT(end, 64 * 1024 * 1024);
    }
    OpenFile device = OpenFile::open(parseChannelName("NULL:"));
    EXPECT_EQ(device.dataEnd(0), -1);
}

TEST_F(OpenFileTest, TheFailureCodesOfReportedResults) {
    EXPECT_EQ(OpenFile::readFailureCode(EIO), FAIL_DEVICE_IO);
    EXPECT_EQ(OpenFile::writeFailureCode({100, 0}), FAIL_DISK_FULL);  // cut short without an errno
    EXPECT_EQ(OpenFile::writeFailureCode({0, ENOSPC}), FAIL_DISK_FULL);
    EXPECT_EQ(OpenFile::writeFailureCode({0, EROFS}), FAIL_WRITE_PROTECTED);
    OpenFile full = OpenFile::open(parseChannelName("/dev/full"));
    const IoResult written = full.writeAt(0, "x", 1);
    EXPECT_EQ(OpenFile::writeFailureCode(written), FAIL_DISK_FULL);
    EXPECT_EQ(failureCodeOf([&] { full.writeAll(0, "x", 1); }), FAIL_DISK_FULL);
}

TEST_F(OpenFileTest, AStoppingRequestNamesTheFile) {
    OpenFile full = OpenFile::open(parseChannelName("/dev/full"));
    try {
        full.writeZeros(0, 512);
        FAIL() << "no stop";
    } catch (const FailureStop& stop) {
        EXPECT_EQ(stop.code, FAIL_DISK_FULL);
        EXPECT_EQ(stop.file, "/dev/full");
    }
}

// A FIFO has no offsets: what goes in comes out in order, whatever offset is given.
TEST_F(OpenFileTest, AFifoTakesEveryRequestAtItsOwnPointer) {
    ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0600), 0);
    OpenFile fifo = OpenFile::open(parseChannelName(dir / "fifo"));
    EXPECT_FALSE(fifo.isRegularFile());
    fifo.writeAll(1000, "first", 5);
    fifo.writeAll(0, "second", 6);
    char bytes[32] = {};
    const std::size_t got = fifo.readOnce(777, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, got), "firstsecond");
    EXPECT_EQ(failureCodeOf([&] { fifo.setLength(0); }), 0);  // no length to set
}

TEST_F(OpenFileTest, ABuiltInDeviceTakesEveryWriteAndGivesNoBytesNorALength) {
    OpenFile device = OpenFile::open(parseChannelName("NULL:"));
    EXPECT_TRUE(device.isBuiltInDevice());
    EXPECT_EQ(device.writeAt(0, "gone", 4).done, 4u);
    char byte = 0;
    EXPECT_EQ(device.readAt(0, &byte, 1).done, 0u);
    EXPECT_EQ(failureCodeOf([&] { (void)device.length(); }), FAIL_ILLEGAL_ARGUMENT);
    EXPECT_FALSE(device.sameFileAs(device));
}

TEST_F(OpenFileTest, TwoOpeningsOfOneFileInAnySpellingAreTheSameFile) {
    OpenFile upper = fileOf("x");
    OpenFile lower = OpenFile::open(parseChannelName(dir / "memo.dbt"));
    OpenFile other = fileOf("y", "OTHER.DBT");
    EXPECT_TRUE(upper.sameFileAs(lower));
    EXPECT_FALSE(upper.sameFileAs(other));
}

// The channel reads through its window; the file's requests keep it true,
// whichever channel on the file they come through.
TEST_F(OpenFileTest, WritesThroughTheFileAreSeenByEveryChannelOnIt) {
    const std::string content = patternBytes(70000);
    writeFile(dir / "MEMO.DBT", content);
    ChannelTable table;
    table.openChannel(1, dir / "memo.dbt");
    table.openChannel(2, dir / "MEMO.DBT");
    table.openChannel(3, dir / "SOURCE.DBT");
    table.file(3).writeAll(0, "0123456789", 10);
    EXPECT_EQ(table.channel(1).readBytes(10), content.substr(0, 10));  // fills the window

    table.file(2).writeAt(3, "ab", 2);
    table.file(3).copyTo(0, table.file(2), 6, 4);
    table.channel(1).setPosition(0);
    EXPECT_EQ(table.channel(1).readBytes(12),
              content.substr(0, 3) + "ab" + content[5] + "0123" + content.substr(10, 2));
    table.file(1).setLength(8);
    table.channel(1).setPosition(0);
    EXPECT_EQ(table.channel(1).readBytes(100), content.substr(0, 3) + "ab" + content[5] + "01");
}

TEST(BytePositionTest, RoundsHalfToEvenWithinTheSignedThirtyTwoBitRange) {
    const struct {
        double position;
        bool fits;
        int64_t rounded;
        int code;  // of roundToOffset's refusal
    } cases[] = {
        {1177.6, true, 1178, 0},
        {2.5, true, 2, 0},
        {3.5, true, 4, 0},
        {768, true, 768, 0},
        {2147483647.0, true, 2147483647, 0},
        {2147483648.0, false, 0, FAIL_OVERFLOW},
        {-1.0, true, -1, FAIL_INTERNAL},  // before the file's start: refused as a seek
        {-0.4, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        int64_t rounded = -99;
        EXPECT_EQ(roundToPosition(c.position, rounded), c.fits);
        if (c.fits) {
            EXPECT_EQ(rounded, c.rounded);
        }
        int64_t offset = -99;
        EXPECT_EQ(roundToOffset(c.position, offset), c.code == 0);
        if (c.code != 0) {
            EXPECT_EQ(positionFailureCode(c.position), c.code);
        }
    }
}

}  // namespace
}  // namespace memokit
