/*
 * Runs numbered file channels of a ChannelTable against real files in a temporary directory:
 * opening, seeking, reading, writing, cutting the length and closing. Many tests put pattern bytes
 * on channel 1 through the fixture, drive the channel and compare the outcome with the channel's
 * own answers or with the bytes on disk. Refused calls are compared by the code failureCodeOf
 * gives, which is 0 for a call that went through. Some tests open a second channel on the same
 * file to show that neither serves stale bytes, and the device tests check that no file is made.
 */
#include "files/channel_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "file_test_support.h"
#include "program/process_signals.h"
#include "support/case_names.h"

namespace memokit {
namespace {

using test::failureCodeOf;
using test::patternBytes;
using test::readFile;
using test::writeFile;

class ChannelTest : public ::testing::Test {
protected:
    // Declared first, so it is in place before the table opens anything and is destroyed last.
    ProcessSignals signals;  // SIGPIPE and SIGXFSZ come back as failed writes

    // A file of `length` pattern bytes, open on channel 1.
    std::string openFileOf(std::size_t length, const std::string& name = "MEMO.DBT") {
        const std::string content = patternBytes(length);
        // The bytes are written before the channel opens, so the table meets an existing file and
        // the channel stands at position 0.
        writeFile(dir / name, content);
        table.openChannel(1, dir / name);
        return content;
    }

    test::TempDir dir;
    // Declared after dir and so destroyed before it: a test may end with channels still open.
    ChannelTable table;
};

// The directory iterator promises no order, so the callers here expect at most one entry.
std::vector<std::string> entriesOf(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename());
    return names;
}

TEST_F(ChannelTest, OpeningAMissingNameCreatesAnEmptyFileUnderTheUpperCaseName) {
    table.openChannel(1, dir / "new.dbt");
    // Comparing the whole listing also shows that no lower-case twin was left beside the file.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"NEW.DBT"});
    EXPECT_EQ(table.channel(1).getLength(), 0);
    EXPECT_EQ(table.channel(1).getPosition(), 0);
}

TEST_F(ChannelTest, OpeningAnExistingFileKeepsItsBytesAndLength) {
    const std::string content = openFileOf(4096);
    EXPECT_EQ(table.channel(1).getLength(), 4096);
    EXPECT_EQ(table.channel(1).getPosition(), 0);
    // Closing comes before the comparison, so a change made by the close itself would show too.
    table.clear();
    EXPECT_EQ(readFile(dir / "MEMO.DBT"), content);
}

TEST_F(ChannelTest, LowerAndUpperCaseNamesOpenTheSameFile) {
    openFileOf(1300);
    table.openChannel(2, dir / "memo.dbt");
    table.channel(2).writeBytes("abc");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"MEMO.DBT"});
    // Channel 1 still stands at 0, because each channel has its own position: the write through
    // channel 2 moved only channel 2. The three bytes replaced old ones, so the length stays 1300.
    EXPECT_EQ(table.channel(1).readBytes(3), "abc");
    EXPECT_EQ(table.channel(2).getLength(), 1300);
}

TEST_F(ChannelTest, AnEmptyNameStopsWithCode64BeforeTheChannelIsLookedAt) {
    EXPECT_EQ(failureCodeOf([&] { table.openChannel(1, ""); }), FAIL_BAD_FILE_NAME);
    openFileOf(10);
    // Channel 1 is open by now. If the open number were checked before the name, this would give
    // FAIL_CHANNEL_OPEN instead.
    EXPECT_EQ(failureCodeOf([&] { table.openChannel(1, ""); }), FAIL_BAD_FILE_NAME);
    EXPECT_TRUE(entriesOf(dir.path()) == std::vector<std::string>{"MEMO.DBT"});
}

TEST_F(ChannelTest, OpeningAnOpenNumberAgainStopsWithCode55AndCreatesNothing) {
    openFileOf(10);
    EXPECT_EQ(failureCodeOf([&] { table.openChannel(1, dir / "other.dbt"); }), FAIL_CHANNEL_OPEN);
    EXPECT_EQ(failureCodeOf([&] { table.openChannel(1, "LPT1:"); }), FAIL_CHANNEL_OPEN);
    // The name is looked for in upper case, since that is the name an open would have created.
    EXPECT_FALSE(test::exists(dir / "OTHER.DBT"));
    EXPECT_EQ(table.channel(1).getLength(), 10);
}

TEST_F(ChannelTest, EveryOperationOnAClosedNumberStopsWithCode54) {
    openFileOf(10);
    const std::vector<std::function<void()>> operations = {
        [&] { table.channel(2).readBytes(1); },   [&] { table.channel(2).writeBytes("x"); },
        [&] { table.channel(2).writeBytes(""); }, [&] { table.channel(2).setPosition(0); },
        [&] { table.channel(2).getPosition(); },  [&] { table.channel(2).getLength(); }};
    // The lambdas carry no name of their own, so the index in the message tells which operation
    // failed.
    for (std::size_t i = 0; i < operations.size(); ++i) {
        EXPECT_EQ(failureCodeOf(operations[i]), FAIL_BAD_CHANNEL) << "operation " << i;
    }
}

TEST_F(ChannelTest, AReadAtTheTailIsShortAndTheNextOneEmpty) {
    const std::string content = openFileOf(1300);
    table.channel(1).setPosition(1024);
    // Only 1300 - 1024 = 276 of the 512 bytes asked for exist. The position moves by the bytes
    // delivered, to 1300, and not by the count to 1536.
    EXPECT_EQ(table.channel(1).readBytes(512), content.substr(1024));
    EXPECT_EQ(table.channel(1).getPosition(), 1300);
    EXPECT_EQ(table.channel(1).readBytes(512), "");
    EXPECT_EQ(table.channel(1).getPosition(), 1300);
}

TEST_F(ChannelTest, ReadsPastTheEndOrOfNoBytesGiveTheEmptyStringAndKeepThePosition) {
    openFileOf(1300);
    // A position may stand past the end. Setting it does not lengthen the file, and a read there
    // neither fails nor pulls the position back to 1300.
    table.channel(1).setPosition(5000);
    EXPECT_EQ(table.channel(1).readBytes(10), "");
    EXPECT_EQ(table.channel(1).getPosition(), 5000);
    table.channel(1).setPosition(7);
    EXPECT_EQ(table.channel(1).readBytes(0), "");
    EXPECT_EQ(table.channel(1).getPosition(), 7);
}

TEST_F(ChannelTest, ACountOutsideZeroTo32767StopsWithCode5) {
    // The file is longer than the largest count, so a read of 32767 is met in full and the refusal
    // of 32768 comes from the count, not from the file's end.
    openFileOf(40000);
    EXPECT_EQ(table.channel(1).readBytes(32767).size(), 32767u);
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).readBytes(-1); }), FAIL_ILLEGAL_ARGUMENT);
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).readBytes(32768); }), FAIL_ILLEGAL_ARGUMENT);
}

TEST_F(ChannelTest, TheEmptyWriteSetsTheLengthToThePosition) {
    const std::string content = openFileOf(4096);
    table.channel(1).setPosition(1536);
    // Writing the empty string is not a no-op: it makes the current position the end of the file,
    // cutting or growing it, and leaves the position where it is.
    table.channel(1).writeBytes("");
    EXPECT_EQ(table.channel(1).getLength(), 1536);
    EXPECT_EQ(table.channel(1).getPosition(), 1536);
    table.channel(1).writeBytes("");  // now at the end: nothing changes
    EXPECT_EQ(table.channel(1).getLength(), 1536);
    table.channel(1).setPosition(2000);  // past the end: the file grows up to it
    table.channel(1).writeBytes("");
    EXPECT_EQ(table.channel(1).getLength(), 2000);
    // The file was cut to 1536 and then grown to 2000, so the last 2000 - 1536 = 464 bytes are
    // zeros. The old content that once stood there must not come back.
    EXPECT_EQ(readFile(dir / "MEMO.DBT"), content.substr(0, 1536) + std::string(464, '\0'));
}

TEST_F(ChannelTest, AOneByteWriteChangesThatByteAlone) {
    std::string content = openFileOf(4096);
    table.channel(1).setPosition(1035);
    table.channel(1).writeBytes("\x1a");
    EXPECT_EQ(table.channel(1).getPosition(), 1036);
    // A write that is not empty replaces bytes in place and never cuts what follows it, so the
    // length stays 4096.
    EXPECT_EQ(table.channel(1).getLength(), 4096);
    content[1035] = '\x1a';
    EXPECT_EQ(readFile(dir / "MEMO.DBT"), content);
}

TEST_F(ChannelTest, AWritePastTheEndLengthensTheFile) {
    const std::string content = openFileOf(100);
    table.channel(1).setPosition(100);
    table.channel(1).writeBytes(std::string(512, 'z'));
    // The write starts exactly at the end, so the length becomes 100 + 512 = 612 with no gap
    // between old and new bytes.
    EXPECT_EQ(table.channel(1).getLength(), 612);
    EXPECT_EQ(table.channel(1).getPosition(), 612);
    EXPECT_EQ(readFile(dir / "MEMO.DBT"), content + std::string(512, 'z'));
}

// One argument for setPosition with its outcome: a code of 0 means the call succeeds and position
// holds the rounded result, otherwise position is not looked at.
struct PositionCase {
    double argument;
    int64_t position;  // when code is 0
    int code;
};

class SetPositionTest : public ChannelTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(SetPositionTest, RoundsHalfToEvenAndKeepsToTheSigned32BitRange) {
    const PositionCase& c = GetParam();
    openFileOf(10);
    // A start other than 0 lets the test see that a refused call leaves the position alone: it
    // must still be 3 afterwards.
    table.channel(1).setPosition(3);
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).setPosition(c.argument); }), c.code);
    EXPECT_EQ(table.channel(1).getPosition(), c.code == 0 ? c.position : 3);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, SetPositionTest,
    ::testing::Values(PositionCase{1177.6, 1178, 0}, PositionCase{2.5, 2, 0}, PositionCase{3.5, 4, 0},
                      PositionCase{1177.4, 1177, 0}, PositionCase{-0.5, 0, 0}, PositionCase{0.5, 0, 0},
                      PositionCase{2147483647.0, 2147483647, 0}, PositionCase{2147483647.4, 2147483647, 0},
                      PositionCase{2147483647.5, 0, FAIL_OVERFLOW}, PositionCase{2147483648.0, 0, FAIL_OVERFLOW},
                      PositionCase{-2147483649.0, 0, FAIL_OVERFLOW}, PositionCase{1e30, 0, FAIL_OVERFLOW},
                      PositionCase{INFINITY, 0, FAIL_OVERFLOW}, PositionCase{NAN, 0, FAIL_OVERFLOW},
                      // No file pointer stands before the start of a file.
                      PositionCase{-1.0, 0, FAIL_INTERNAL}, PositionCase{-2147483648.0, 0, FAIL_INTERNAL}),
    [](const auto& info) { return test::numberName(info.param.argument); });

TEST_F(ChannelTest, GetLengthBetweenTwoReadsDoesNotDisturbThem) {
    const std::string content = openFileOf(1300);
    const std::string first = table.channel(1).readBytes(100);
    EXPECT_EQ(table.channel(1).getLength(), 1300);
    // The second read must go on at byte 100. Had getLength left the position at the end of the
    // file, it would come back empty.
    EXPECT_EQ(first + table.channel(1).readBytes(100), content.substr(0, 200));
}

TEST_F(ChannelTest, GetLengthSeesEveryWriteAtOnce) {
    openFileOf(1000);
    table.channel(1).setPosition(990);
    table.channel(1).writeBytes(std::string(20, 'a'));
    // The write covers bytes 990 to 1009, half of them past the old end of 1000, so the new length
    // is 1010 and not 1020.
    EXPECT_EQ(table.channel(1).getLength(), 1010);
    table.channel(1).setPosition(500);
    table.channel(1).writeBytes("");
    EXPECT_EQ(table.channel(1).getLength(), 500);
}

TEST_F(ChannelTest, CloseAllEmptiesTheTableAndNumbersCanBeOpenedAgain) {
    table.clear();  // nothing open: nothing happens
    openFileOf(10);
    table.openChannel(2, dir / "NEWMEMO.DBT");
    table.clear();
    EXPECT_FALSE(table.isOpen(1));
    EXPECT_FALSE(table.isOpen(2));
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).getLength(); }), FAIL_BAD_CHANNEL);
    // Opening the number and the file again shows that the close freed the number and left the ten
    // bytes on disk.
    table.openChannel(1, dir / "memo.dbt");
    EXPECT_EQ(table.channel(1).getLength(), 10);
}

TEST_F(ChannelTest, AnyChannelNumberIsItsOwnChannel) {
    // The two files differ in length, 4 and 2 bytes, so the length alone tells which file a number
    // leads to.
    writeFile(dir / "A", "aaaa");
    writeFile(dir / "B", "bb");
    const std::vector<int16_t> numbers = {-32768, -1, 0, 15, 16, 1000, 32767};
    // Several numbers share a file here, which the table allows. In C++ -1 % 2 is -1, so the test
    // against 0 sends negative odd numbers to B as well.
    for (int16_t number : numbers)
        table.openChannel(number, dir / (number % 2 == 0 ? "A" : "B"));
    for (int16_t number : numbers)
        EXPECT_EQ(table.channel(number).getLength(), number % 2 == 0 ? 4 : 2) << number;
    EXPECT_FALSE(table.isOpen(1));
    table.clear();
    for (int16_t number : numbers)
        EXPECT_FALSE(table.isOpen(number)) << number;
}

// Reads from the window see each write, truncation and lengthening at once,
// also one made through a second channel on the same file.
TEST_F(ChannelTest, ReadsAfterWritesSeeTheBytesJustWritten) {
    // The file is much longer than the stretch the window covers, so later reads can cross its
    // end.
    std::string content = openFileOf(200000);
    table.openChannel(2, dir / "memo.dbt");
    EXPECT_EQ(table.channel(1).readBytes(10), content.substr(0, 10));  // fills the window
    table.channel(2).setPosition(5);
    // Channel 1 has just read these bytes, so its window holds the old ones at 5 to 8. The next
    // read must give five old bytes, the four new ones and three old ones, twelve in all.
    table.channel(2).writeBytes("WXYZ");
    table.channel(1).setPosition(0);
    EXPECT_EQ(table.channel(1).readBytes(12), content.substr(0, 5) + "WXYZ" + content.substr(9, 3));
    table.channel(1).setPosition(65530);  // a read across the window's end
    // The twelve bytes land at 65530 to 65541. The sixteen read back from 65528 are therefore two
    // old bytes, the twelve new ones and two old ones.
    table.channel(1).writeBytes("0123456789ab");
    table.channel(1).setPosition(65528);
    EXPECT_EQ(table.channel(1).readBytes(16), content.substr(65528, 2) + "0123456789ab" + content.substr(65542, 2));
    table.channel(2).setPosition(3);
    // Channel 2 cuts the file to three bytes while channel 1 has read far beyond them. Channel 1
    // asks for 100 and must get those three only.
    table.channel(2).writeBytes("");
    table.channel(1).setPosition(0);
    EXPECT_EQ(table.channel(1).readBytes(100), content.substr(0, 3));
    table.channel(1).setPosition(10);
    // Writing at 10 in a file of three bytes leaves a gap from 3 to 9, which reads as seven zero
    // bytes. Channel 2 then sees 3 + 7 + 4 = 14 bytes.
    table.channel(1).writeBytes("tail");
    table.channel(2).setPosition(0);
    EXPECT_EQ(table.channel(2).readBytes(100), content.substr(0, 3) + std::string(7, '\0') + "tail");
}

// Any mix of operations gives what a channel without any cache gives: a
// model of the unbuffered file and position, driven by a fixed sequence.
TEST_F(ChannelTest, ARandomMixOfOperationsMatchesTheUnbufferedModel) {
    std::string model = openFileOf(150000);
    int64_t position = 0;
    BinaryChannel& channel = table.channel(1);
    // The fixed seed makes each run take the same steps, so a step number in a failure message can
    // be reached again.
    uint32_t state = 12345;
    auto next = [&](uint32_t bound) {
        // A linear congruential generator whose unsigned arithmetic wraps by definition. The low
        // bits of such a generator repeat after short periods, so the shift drops eight of them
        // before the remainder is taken.
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    for (int step = 0; step < 4000; ++step) {
        switch (next(6)) {
            case 0: {
                // One time in three the position is an even number up to 131070, otherwise
                // anything up to 199999. The file starts at 150000 bytes, so some positions lie
                // past its end.
                position = next(3) == 0 ? next(1 << 16) * 2 : static_cast<int64_t>(next(200000));
                channel.setPosition(static_cast<double>(position));
                break;
            }
            case 1: {
                const int count = static_cast<int>(next(3) == 0 ? next(32768) : next(600));
                // substr throws when the start lies beyond the string, hence the test of the
                // position first. Near the end substr shortens the result by itself, just as the
                // channel does.
                const std::string expected =
                    position < static_cast<int64_t>(model.size()) ? model.substr(position, count) : "";
                // ASSERT ends the test at the first difference, because model and channel would
                // disagree on the steps after it anyway.
                ASSERT_EQ(channel.readBytes(count), expected) << "step " << step;
                // The model moves on by the bytes delivered, not by the count asked for.
                position += static_cast<int64_t>(expected.size());
                break;
            }
            case 2: {
                // One byte at a time, as a block's bytes once were read.
                const std::string expected =
                    position < static_cast<int64_t>(model.size()) ? model.substr(position, 1) : "";
                ASSERT_EQ(channel.readBytes(1), expected) << "step " << step;
                position += static_cast<int64_t>(expected.size());
                break;
            }
            case 3: {
                const std::string bytes = patternBytes(1 + (next(3) == 0 ? next(70000) : next(40)), step);
                channel.writeBytes(bytes);
                // The model grows before the replace, since replace needs a start within the
                // string. With 100 bytes, a position of 150 and 10 bytes to write, it becomes 160
                // long and bytes 100 to 149 are zeros.
                if (model.size() < position + bytes.size()) model.resize(position + bytes.size(), '\0');
                model.replace(position, bytes.size(), bytes);
                position += static_cast<int64_t>(bytes.size());
                break;
            }
            case 4: {
                if (next(8) != 0) break;  // shortening is rare, so the file stays long
                channel.writeBytes("");
                // resize cuts or fills with zeros as needed, which is what the empty write does to
                // the file. The position stays the same in both.
                model.resize(position, '\0');
                break;
            }
            default:
                ASSERT_EQ(channel.getLength(), static_cast<int64_t>(model.size())) << "step " << step;
                ASSERT_EQ(channel.getPosition(), position) << "step " << step;
        }
    }
    // The channel reference is not used after this point, as the table has closed the channel. The
    // last check reads the file itself, so bytes that never reached it would show.
    table.clear();
    EXPECT_EQ(readFile(dir / "MEMO.DBT"), model);
}

TEST_F(ChannelTest, PositionsRunPast2GiBWhenReadingAndWritingOnward) {
    writeFile(dir / "BIG.DBT", "");
    // The shift is done in 64 bits because 1 << 31 does not fit a signed int.
    std::filesystem::resize_file(dir / "BIG.DBT", (int64_t{1} << 31) + 100);
    table.openChannel(1, dir / "BIG.DBT");
    // setPosition accepts nothing above 2147483647, so the test starts 200 bytes below that and
    // lets the writes carry the position on: after 512 bytes it stands 312 past the limit.
    const int64_t start = int64_t{2147483647} - 200;
    table.channel(1).setPosition(static_cast<double>(start));
    const std::string block = patternBytes(512);
    table.channel(1).writeBytes(block);
    EXPECT_EQ(table.channel(1).getPosition(), start + 512);
    table.channel(1).writeBytes(block);
    EXPECT_EQ(table.channel(1).getLength(), start + 1024);
    table.channel(1).setPosition(static_cast<double>(start));
    // The operands of + may be evaluated in either order, which does no harm here because both
    // blocks hold the same bytes.
    EXPECT_EQ(table.channel(1).readBytes(512) + table.channel(1).readBytes(512), block + block);
    EXPECT_EQ(table.channel(1).readBytes(10), "");
    // The position is already at the end, so the empty write changes nothing. It does have to
    // handle a length above the 32-bit limit, though.
    table.channel(1).writeBytes("");
    EXPECT_EQ(table.channel(1).getLength(), start + 1024);
}

TEST_F(ChannelTest, AnAdoptedDescriptorStaysOnItsFileWhateverItsNameNamesLater) {
    // O_EXCL makes the open fail if the name is taken, so the descriptor surely belongs to a new
    // file.
    const int fd = ::open((dir / "TEMP").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Something else takes the name before the channel is opened on it.
    std::filesystem::rename(dir / "TEMP", dir / "MOVED");
    writeFile(dir / "TEMP", "other");
    // The name passed along now belongs to the other file. The bytes must follow the descriptor
    // into MOVED, so the channel may not open the file again by name.
    table.adoptChannel(2, FileDescriptor(fd), dir / "TEMP");
    table.channel(2).writeBytes("copy");
    EXPECT_EQ(table.channel(2).getLength(), 4);
    // Adopting obeys the same rule as opening: a number in use is refused and keeps its channel,
    // whose bytes are checked below.
    EXPECT_EQ(failureCodeOf([&] { table.adoptChannel(2, FileDescriptor(), dir / "TEMP"); }), FAIL_CHANNEL_OPEN);
    table.clear();
    EXPECT_EQ(readFile(dir / "MOVED"), "copy");
    EXPECT_EQ(readFile(dir / "TEMP"), "other");
}

class DeviceChannelTest : public ChannelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeviceChannelTest, OpensNoFileAndRefusesPositionAndLengthWithCode5) {
    // The names are relative. Inside the temporary directory, a device name mistaken for a file
    // name would leave an entry that entriesOf can see.
    test::ScopedCurrentDir here(dir.path());
    table.openChannel(1, GetParam());
    EXPECT_TRUE(table.channel(1).isBuiltInDevice());
    EXPECT_TRUE(entriesOf(dir.path()).empty());
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).getLength(); }), FAIL_ILLEGAL_ARGUMENT);
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).getPosition(); }), FAIL_ILLEGAL_ARGUMENT);
    EXPECT_EQ(table.channel(1).readBytes(512), "");
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).writeBytes("discarded"); }), 0);
    // On a file the empty write sets the length. A device has none, yet the call is accepted like
    // any other write.
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).writeBytes(""); }), 0);
    // The range is checked before the kind of channel, so a device too reports the overflow rather
    // than FAIL_ILLEGAL_ARGUMENT.
    EXPECT_EQ(failureCodeOf([&] { table.channel(1).setPosition(2147483648.0); }), FAIL_OVERFLOW);
    EXPECT_TRUE(entriesOf(dir.path()).empty());
}

// Case does not matter, and text after the colon, such as settings or a file name, does not turn a
// device into a file.
INSTANTIATE_TEST_SUITE_P(Names, DeviceChannelTest,
                         ::testing::Values("KYBD:", "SCRN:", "NULL:", "LPT1:", "LPT2:", "LPT3:", "COM1:",
                                           "COM2:9600,n,8,1", "lpt1:", "Lpt1:listing.txt", "null:x"),
                         [](const auto& info) { return test::caseName(info.param); });

TEST_F(ChannelTest, ANameThatOnlyContainsADeviceNameLaterIsAFile) {
    test::ScopedCurrentDir here(dir.path());
    // A device name counts only at the start of the name. Here it starts one byte later, so this
    // is an ordinary file name, put into upper case like the others.
    table.openChannel(1, "xLPT1:");
    EXPECT_FALSE(table.channel(1).isBuiltInDevice());
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"XLPT1:"});
}

TEST_F(ChannelTest, ANameIsCutTo255Bytes) {
    const std::string directory = dir.path() + "/";
    // The limit counts the whole path, directory included. With a directory of 20 bytes, 235
    // letters fit and the four z fall away; using another letter for the tail shows which end was
    // cut.
    const std::string typed = directory + std::string(255 - directory.size(), 'a') + "zzzz";
    table.openChannel(1, typed);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{std::string(255 - directory.size(), 'A')});
}

}  // namespace
}  // namespace memokit
