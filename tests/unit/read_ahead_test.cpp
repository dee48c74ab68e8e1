// Stretches of a file read ahead on a thread: each one as the read it
// stands for would have ended (at the file's end, at the pass's end, a
// smaller count asked), another stretch than the next refused for good, and
// the thread let go while it waits for a slot.
#include "files/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "file_test_support.h"
#include "files/channel_name.h"

namespace memokit {
namespace {

using test::patternBytes;
using test::writeFile;

constexpr int64_t STRETCH = 4096;

class ReadAheadTest : public ::testing::Test {
protected:
    OpenFile fileOf(const std::string& content) {
        writeFile(dir / "MEMO.DBT", content);
        return OpenFile::open(parseChannelName(dir / "MEMO.DBT"));
    }
    test::TempDir dir;
};

TEST_F(ReadAheadTest, EachStretchIsTheReadItStandsFor) {
    const std::string content = patternBytes(10 * STRETCH + STRETCH / 2);
    const auto length = static_cast<int64_t>(content.size());
    OpenFile file = fileOf(content);
    struct Case {
        const char* what;
        int64_t end;         // the pass's end
        std::size_t asked;   // what each take asks for
    };
    const Case cases[] = {
        {"to the file's end, inside the last stretch", 11 * STRETCH, STRETCH},
        {"to the file's end exactly", length, STRETCH},
        {"ending before the file does", 6 * STRETCH, STRETCH},
        {"fewer bytes asked than a stretch holds", 11 * STRETCH, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadAhead ahead(file, STRETCH, c.end, STRETCH);
        int64_t offset = STRETCH;
        for (; offset < c.end; offset += STRETCH) {
            const std::size_t count = std::min<std::size_t>(c.asked, static_cast<std::size_t>(c.end - offset));
            const auto got = ahead.take(offset, count);
            ASSERT_TRUE(got.has_value()) << "at " << offset;
            const auto held = static_cast<std::size_t>(std::clamp<int64_t>(length - offset, 0, static_cast<int64_t>(count)));
            ASSERT_EQ(got->read.done, held) << "at " << offset;
            ASSERT_EQ(got->read.error, 0);
            ASSERT_EQ(std::string(got->data, held), content.substr(static_cast<std::size_t>(offset), held));
            if (held < count) break;  // the file's end: nothing more is read
        }
        // Past the last stretch read: the caller reads for itself.
        EXPECT_FALSE(ahead.take(offset + STRETCH, STRETCH).has_value());
    }
}

TEST_F(ReadAheadTest, AnotherStretchThanTheNextEndsTheReadingAhead) {
    const std::string content = patternBytes(8 * STRETCH);
    OpenFile file = fileOf(content);
    ReadAhead ahead(file, 0, 8 * STRETCH, STRETCH);
    ASSERT_TRUE(ahead.take(0, STRETCH).has_value());
    EXPECT_FALSE(ahead.take(2 * STRETCH, STRETCH).has_value()) << "a stretch skipped";
    EXPECT_FALSE(ahead.take(STRETCH, STRETCH).has_value()) << "once refused, never again";
}

TEST_F(ReadAheadTest, LetGoWhileItWaitsForASlot) {
    const std::string content = patternBytes(4 * ReadAhead::SLOTS * STRETCH);
    OpenFile file = fileOf(content);
    for (int taken = 0; taken < 3; ++taken) {
        ReadAhead ahead(file, 0, static_cast<int64_t>(content.size()), STRETCH);
        for (int i = 0; i < taken; ++i)
            ASSERT_TRUE(ahead.take(i * STRETCH, STRETCH).has_value());
        // Gone with the thread waiting for the caller (or still reading): it returns.
    }
}

}  // namespace
}  // namespace memokit
