// memocheck's table reading: the dBase III Plus header and field
// descriptors, the refusals of every other kind of header, and the memo
// field's block number.
#include "memocheck/table_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "support/dbf_writer.h"

namespace memokit::memocheck {
namespace {

using test::DbfField;
using test::DbfRecord;
using test::DbfTable;

// Shared fixture, rebuilt on each call so a test can change its copy. The refusal cases start from
// these bytes too, so a change to the fields shifts the numbers they expect: a header of 193
// bytes, records of 50 and a terminator at byte 192.
DbfTable peopleTable() {
    DbfTable table;
    table.fields = {{"NAME", 'C', 20}, {"NOTES", 'M', 10}, {"BORN", 'D', 8}, {"REMARKS", 'M', 10}, {"PAID", 'L', 1}};
    table.records = {{false, {"SMITH", test::memoPointer(1)}}, {true, {"JONES"}}};
    return table;
}

TEST(MemocheckHeaderTest, ReadsCountsLengthsFieldsAndMemoFields) {
    const std::string bytes = peopleTable().bytes();
    const HeaderResult parsed = parseTableHeader(bytes);
    // Fatal on purpose, because the next line dereferences the optional header.
    ASSERT_TRUE(parsed.header) << parsed.error;
    const TableHeader& header = *parsed.header;
    EXPECT_EQ(header.version, 0x83);
    EXPECT_EQ(header.recordCount, 2u);
    EXPECT_EQ(header.headerLength, 32 + 5 * 32 + 1);
    // The leading 1 is the deletion flag in front of each record's fields. It is also why the
    // first field's offset is 1 and not 0.
    EXPECT_EQ(header.recordLength, 1 + 20 + 10 + 8 + 10 + 1);
    ASSERT_EQ(header.fields.size(), 5u);
    const int offsets[] = {1, 21, 31, 39, 49};
    const char* names[] = {"NAME", "NOTES", "BORN", "REMARKS", "PAID"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(header.fields[i].name, names[i]);
        EXPECT_EQ(header.fields[i].offset, offsets[i]) << names[i];
    }
    // Indexes here count from 0, so NOTES is 1 and REMARKS is 3, while the error texts count
    // fields from 1 and call NOTES field 2.
    EXPECT_EQ(header.memoFields(), (std::vector<int>{1, 3}));
    // Two records of 50 bytes and the end-of-file byte behind them.
    EXPECT_EQ(header.recordsHeld(bytes.size()), 2u);
    // The first byte cut is the end-of-file byte, the second belongs to the last record. That
    // leaves 99 bytes behind the header, and a record held only in part is not counted.
    EXPECT_EQ(header.recordsHeld(bytes.size() - 2), 1u);
    EXPECT_EQ(header.recordsHeld(static_cast<uint64_t>(header.headerLength)), 0u);
}

TEST(MemocheckHeaderTest, ATableWithoutMemoFieldsIsAcceptedUnderEitherVersion) {
    // Byte 0x83 promises a memo file, yet a table without memo fields passes under it. The
    // reverse, a memo field under 0x03, is among the refusals.
    for (unsigned char version : {0x03, 0x83}) {
        DbfTable table;
        table.version = version;
        table.fields = {{"NAME", 'C', 10}};
        const HeaderResult parsed = parseTableHeader(table.bytes());
        ASSERT_TRUE(parsed.header) << parsed.error;
        EXPECT_TRUE(parsed.header->memoFields().empty());
    }
}

TEST(MemocheckHeaderTest, AHeaderLongerThanItsDescriptorsIsAccepted) {
    // Some writers leave a NUL behind the terminator.
    std::string bytes = peopleTable().bytes();
    const int length = declaredHeaderLength(bytes) + 1;
    // The length is stored low byte first: 194 is 0xC2 in byte 8 and 0 in byte 9.
    bytes[8] = static_cast<char>(length & 0xFF);
    bytes[9] = static_cast<char>(length >> 8);
    // Index 193 is just past the terminator, so the NUL becomes the header's last byte and the
    // records move up by one to start at 194, as the new length says.
    bytes.insert(static_cast<std::size_t>(length - 1), 1, '\0');
    const HeaderResult parsed = parseTableHeader(bytes);
    ASSERT_TRUE(parsed.header) << parsed.error;
    EXPECT_EQ(parsed.header->headerLength, length);
}

struct RefusalCase {
    const char* name;
    // A function, not a string, so that each table is built when its test runs and not during
    // static initialization.
    std::function<std::string()> bytes;
    const char* says;  // part of the error
};

// Takes the string by value, so the caller's bytes stay as they were and calls can be nested. The
// index is not checked and must lie inside the string.
std::string withByte(std::string bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value);
    return bytes;
}

std::string withVersion(int version) { return withByte(peopleTable().bytes(), 0, version); }

// Each entry spoils one thing in an otherwise acceptable table, so the error can be tied to that
// cause. Byte 192 is 32 + 5 * 32, where the terminator stands; descriptors start at 32, with the
// type at +11 and the length at +16.
const RefusalCase REFUSALS[] = {
    {"dBaseIV", [] { return withVersion(0x8B); }, "version byte 0x8B (dBase IV with memo)"},
    {"dBaseIVPlain", [] { return withVersion(0x04); }, "(dBase IV)"},
    {"FoxPro", [] { return withVersion(0xF5); }, "version byte 0xF5 (FoxPro with memo)"},
    {"VisualFoxPro", [] { return withVersion(0x30); }, "(Visual FoxPro)"},
    {"UnknownVersion", [] { return withVersion(0x41); }, "version byte 0x41 is not a dBase III Plus table"},
    {"Empty", [] { return std::string(); }, "0 bytes long, too short"},
    {"TruncatedFixedPart", [] { return peopleTable().bytes().substr(0, 31); }, "31 bytes long, too short"},
    {"TruncatedDescriptors", [] { return peopleTable().bytes().substr(0, 100); },
     "the header is 193 bytes long, the file only 100"},
    {"HeaderLengthTooSmall", [] { return withByte(withByte(peopleTable().bytes(), 8, 40), 9, 0); },
     "header length 40 leaves no room"},
    {"NoTerminator", [] { return withByte(peopleTable().bytes(), 192, 'X'); }, "runs past the header's end"},
    {"MemoFieldOfFourBytes",
     [] {
         DbfTable table = peopleTable();
         table.fields[1].length = 4;
         return table.bytes();
     },
     "field 2 (NOTES) is a memo field of 4 bytes, not 10"},
    {"RecordLengthMismatch",
     [] {
         DbfTable table = peopleTable();
         // 49 is the sum of the field lengths without the deletion flag, a mismatch of a single
         // byte.
         table.recordLength = 49;
         return table.bytes();
     },
     "record length 49 does not match the fields, which take 50 bytes"},
    {"FieldOfNoLength", [] { return withByte(peopleTable().bytes(), 32 + 16, 0); }, "field 1 (NAME) has length 0"},
    {"FieldWithoutName", [] { return withByte(peopleTable().bytes(), 32, 0); }, "field 1 has no readable name"},
    {"UnknownFieldType", [] { return withByte(peopleTable().bytes(), 32 + 11, 'I'); }, "has type 0x49"},
    {"NoFields",
     [] {
         DbfTable table;
         // One field is needed first so that the header length, 32 + 32 + 1 = 65, still has room
         // for a descriptor. The refusal then comes from the early terminator and not from the
         // length.
         table.fields = {{"X", 'C', 1}};
         std::string bytes = table.bytes();
         return withByte(bytes, 32, 0x0D);  // the terminator where the first descriptor is
     },
     "the table has no fields"},
    {"MemoFieldInTableWithoutMemoFile", [] { return withVersion(0x03); },
     "version byte 0x03 says the table has no memo file, yet field NOTES is a memo field"},
};

class MemocheckHeaderRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MemocheckHeaderRefusalTest, SaysWhyTheHeaderIsRefused) {
    const HeaderResult parsed = parseTableHeader(GetParam().bytes());
    EXPECT_FALSE(parsed.header);
    EXPECT_NE(parsed.error.find(GetParam().says), std::string::npos) << parsed.error;
}

// The case name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Headers, MemocheckHeaderRefusalTest, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

struct PointerCase {
    std::string field;
    MemoPointer::Kind kind;
    uint64_t block;
};

TEST(MemocheckPointerTest, ReadsBlankFieldsBlockNumbersAndEverythingElse) {
    using Kind = MemoPointer::Kind;
    // Fields holding NULs are built with an explicit length, since a plain literal would end at
    // the first NUL and "12" followed by NULs would pass as block 12. 9999999999 does not fit in
    // 32 bits, which shows that the block number needs 64.
    const PointerCase cases[] = {
        {"         1", Kind::Block, 1},
        {"0000000012", Kind::Block, 12},
        {"   0000007", Kind::Block, 7},
        {"         0", Kind::Block, 0},
        {"9999999999", Kind::Block, 9999999999ULL},
        {"          ", Kind::Blank, 0},
        {std::string(10, '\0'), Kind::Blank, 0},
        {"", Kind::Blank, 0},
        {"12        ", Kind::Block, 12},  // left-aligned: read as the readers of .DBF files read it
        {"1         ", Kind::Block, 1},
        {"  3       ", Kind::Block, 3},
        {std::string("12\0\0\0\0\0\0\0\0", 10), Kind::NotANumber, 0},
        {"       12a", Kind::NotANumber, 0},
        {"        -1", Kind::NotANumber, 0},
        {"      1 2 ", Kind::NotANumber, 0},
        {"       +12", Kind::NotANumber, 0},
        {std::string("\0\0\0\0\0\0\0\0\0"
                     "1",
                     10),
         Kind::NotANumber, 0},
        {"99999999999999999999999", Kind::NotANumber, 0},  // beyond 64 bits
    };
    for (const PointerCase& c : cases) {
        const MemoPointer pointer = parseMemoPointer(c.field);
        EXPECT_EQ(pointer.kind, c.kind) << '"' << c.field << '"';
        EXPECT_EQ(pointer.block, c.block) << '"' << c.field << '"';
    }
}

// The field's rule written out plainly: blank (spaces or NULs), else
// leading spaces, digits, trailing spaces.
MemoPointer plainPointer(const std::string& field) {
    // The set needs its length of 2, or the NUL would be lost from it. Past this line some byte is
    // neither space nor NUL, so both searches below find a position.
    if (field.find_first_not_of(std::string(" \0", 2)) == std::string::npos) return {};
    const std::size_t first = field.find_first_not_of(' ');
    const std::size_t last = field.find_last_not_of(' ');
    uint64_t block = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (field[i] < '0' || field[i] > '9') return {MemoPointer::Kind::NotANumber, 0};
        // No overflow check is needed for ten-byte fields, whose largest value is 9999999999.
        // Longer fields, such as the 23 digits in the table above, must not be passed here.
        block = block * 10 + static_cast<uint64_t>(field[i] - '0');
    }
    return {MemoPointer::Kind::Block, block};
}

TEST(MemocheckPointerTest, EveryTenByteFieldAsTheRuleSays) {
    // Spaces, digits and the bytes around them ('/', ':', NUL, 0x30 | 0x80,
    // 0xFF) in every position, and numbers of every length.
    const std::string bytes = std::string(" 0123456789/:\0\xB0\xFF", 15);
    // The fixed seed yields the same fields on every run, so a failure can be repeated.
    std::mt19937 random(18);
    for (int i = 0; i < 200000; ++i) {
        std::string field(10, ' ');
        const auto digits = static_cast<std::size_t>(random() % 11);
        // Right-aligned digits: with 3 of them, positions 7 to 9 are filled. With 0 the field
        // stays blank, with 10 no space is left.
        for (std::size_t at = 10 - digits; at < 10; ++at)
            field[at] = static_cast<char>('0' + random() % 10);
        // Up to two bytes are overwritten, perhaps the same one twice. The result may be of any
        // kind, which is why the expected value is worked out from the finished field.
        for (int odd = static_cast<int>(random() % 3); odd > 0; --odd)
            field[random() % 10] = bytes[random() % bytes.size()];
        const MemoPointer expected = plainPointer(field);
        const MemoPointer pointer = parseMemoPointer(field);
        ASSERT_EQ(pointer.kind, expected.kind) << '"' << field << '"';
        ASSERT_EQ(pointer.block, expected.block) << '"' << field << '"';
    }
}

}  // namespace
}  // namespace memokit::memocheck
