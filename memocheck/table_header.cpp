/*
 * Validates the header of a dBase III Plus table and reads the block numbers out of its memo
 * fields. parseTableHeader works from the front: size, version, declared lengths, then the field
 * descriptors up to the terminator; the first mismatch ends it with a message and no header. The
 * order matters, since the byte helpers test no bounds and rely on the size checks made before
 * them. parseMemoPointer stands apart from this: it tries a fast eight-byte reading for
 * right-aligned numbers and leaves everything else to a character loop.
 */
#include "memocheck/table_header.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

namespace memokit::memocheck {

namespace {

// The cast keeps bytes from 0x80 up from turning negative where char is signed. The caller must
// know that `at` lies inside `bytes`.
unsigned byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

uint32_t little32(std::string_view bytes, std::size_t at) {
    return byteAt(bytes, at) | byteAt(bytes, at + 1) << 8 | byteAt(bytes, at + 2) << 16 |
           static_cast<uint32_t>(byteAt(bytes, at + 3)) << 24;
}

// The result lies between 0 and 65535, so lengths read with it are never negative.
int little16(std::string_view bytes, std::size_t at) {
    return static_cast<int>(byteAt(bytes, at) | byteAt(bytes, at + 1) << 8);
}

std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

HeaderResult refused(std::string error) { return {std::nullopt, std::move(error)}; }

bool isDbaseType(char type) { return type == 'C' || type == 'N' || type == 'L' || type == 'D' || type == 'M'; }

// The descriptor's name: up to the first NUL of its 11 bytes.
std::string fieldName(std::string_view descriptor) {
    const std::string_view name = descriptor.substr(0, 11);
    return std::string(name.substr(0, name.find('\0')));
}

// Blanks are refused too, and so are bytes from 0x80 up, whether char is signed (below 33) or not
// (above 126).
bool printableName(std::string_view name) {
    for (char c : name) {
        if (c < 33 || c > 126) return false;
    }
    return !name.empty();
}

}  // namespace

std::vector<int> TableHeader::memoFields() const {
    std::vector<int> indices;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type == 'M') indices.push_back(static_cast<int>(i));
    }
    return indices;
}

// Counts whole records from the file's size, not from the header's recordCount. With a header of
// 65 bytes and records of 11, a file of 99 bytes holds 34 / 11 = 3; the odd byte at the end is
// dropped. The guard prevents a division by zero and an unsigned wrap when the file ends within
// the header.
uint64_t TableHeader::recordsHeld(uint64_t fileSize) const {
    if (recordLength <= 0 || fileSize <= static_cast<uint64_t>(headerLength)) return 0;
    return (fileSize - static_cast<uint64_t>(headerLength)) / static_cast<uint64_t>(recordLength);
}

// Needs at least 10 bytes and checks nothing, so the length can be had before the whole header is
// at hand.
int declaredHeaderLength(std::string_view bytes) { return little16(bytes, 8); }

// Only words the refusal message; an empty result means the message gives the version byte alone.
std::string_view versionName(unsigned char version) {
    switch (version) {
        case 0x02: return "FoxBASE";
        case 0x04: return "dBase IV";
        case 0x05: return "dBase V";
        case 0x30:
        case 0x31:
        case 0x32: return "Visual FoxPro";
        case 0x43:
        case 0x63: return "dBase IV SQL";
        case 0x7B:
        case 0x8B:
        case 0xCB: return "dBase IV with memo";
        case 0x8E: return "dBase IV with SQL table";
        case 0xE5: return "Clipper SIX";
        case 0xF5: return "FoxPro with memo";
        case 0xFB: return "FoxBASE with memo";
        default: return "";
    }
}

HeaderResult parseTableHeader(std::string_view bytes) {
    if (bytes.size() < static_cast<std::size_t>(TABLE_HEADER_SIZE)) {
        return refused("the file is " + std::to_string(bytes.size()) +
                       " bytes long, too short for a table header of 32 bytes");
    }
    TableHeader header;
    header.version = static_cast<unsigned char>(bytes[0]);
    if (header.version != VERSION_WITH_MEMO && header.version != VERSION_WITHOUT_MEMO) {
        std::string error = "version byte " + hexByte(header.version);
        const std::string_view name = versionName(header.version);
        if (!name.empty()) error += " (" + std::string(name) + ")";
        return refused(error + " is not a dBase III Plus table (0x83 with memo fields, 0x03 without)");
    }
    header.recordCount = little32(bytes, 4);
    header.headerLength = declaredHeaderLength(bytes);
    header.recordLength = little16(bytes, 10);

    // 32 + 32 + 1 = 65 bytes: the fixed part, one descriptor and the terminator.
    const int minimum = TABLE_HEADER_SIZE + FIELD_DESCRIPTOR_SIZE + 1;
    if (header.headerLength < minimum) {
        return refused("header length " + std::to_string(header.headerLength) +
                       " leaves no room for a field descriptor and the terminator (at least " +
                       std::to_string(minimum) + ")");
    }
    // From here on, any offset below headerLength can be read from `bytes`.
    if (bytes.size() < static_cast<std::size_t>(header.headerLength)) {
        return refused("the header is " + std::to_string(header.headerLength) + " bytes long, the file only " +
                       std::to_string(bytes.size()));
    }

    int at = TABLE_HEADER_SIZE;
    int offset = 1;  // the deletion flag comes first
    while (true) {
        if (at >= header.headerLength) {
            return refused("the field descriptors have no terminator (0x0D) within the header's " +
                           std::to_string(header.headerLength) + " bytes");
        }
        // Tested before the room for a descriptor, because the terminator needs just one byte.
        // What follows it in the header is ignored.
        if (byteAt(bytes, static_cast<std::size_t>(at)) == HEADER_TERMINATOR) break;
        // The extra byte is room for a terminator behind this descriptor. In a header of 65 bytes
        // the second pass stands at 64: without a terminator there, 64 + 33 is past the end and is
        // refused.
        if (at + FIELD_DESCRIPTOR_SIZE + 1 > header.headerLength) {
            return refused("field descriptor " + std::to_string(header.fields.size() + 1) +
                           " runs past the header's end without a terminator (0x0D)");
        }
        const std::string_view descriptor = bytes.substr(static_cast<std::size_t>(at), FIELD_DESCRIPTOR_SIZE);
        FieldDescriptor field;
        field.name = fieldName(descriptor);
        field.type = descriptor[11];
        field.length = static_cast<int>(byteAt(descriptor, 16));
        field.decimals = static_cast<int>(byteAt(descriptor, 17));
        field.offset = offset;
        const std::string number = "field " + std::to_string(header.fields.size() + 1);
        // Checked before the name goes into `called`, so that unreadable bytes never reach a
        // message.
        if (!printableName(field.name)) return refused(number + " has no readable name");
        const std::string called = number + " (" + field.name + ")";
        if (!isDbaseType(field.type)) {
            return refused(called + " has type " + hexByte(static_cast<unsigned char>(field.type)) +
                           ", not one of dBase III's C, N, L, D, M");
        }
        if (field.length == 0) return refused(called + " has length 0");
        if (field.type == 'M' && field.length != MEMO_FIELD_LENGTH) {
            return refused(called + " is a memo field of " + std::to_string(field.length) +
                           " bytes, not 10 (not a dBase III Plus memo field)");
        }
        // A C field of 10 and an M field of 10 get offsets 1 and 11 and leave 21, which
        // recordLength must equal. That equality keeps each field inside its record.
        offset += field.length;
        header.fields.push_back(std::move(field));
        at += FIELD_DESCRIPTOR_SIZE;
    }
    if (header.fields.empty()) return refused("the table has no fields");
    if (header.recordLength != offset) {
        return refused("record length " + std::to_string(header.recordLength) +
                       " does not match the fields, which take " + std::to_string(offset) +
                       " bytes with the deletion flag");
    }
    // Only this direction is refused: a table marked as having memos may have no memo field.
    if (header.version == VERSION_WITHOUT_MEMO && !header.memoFields().empty()) {
        return refused("version byte 0x03 says the table has no memo file, yet field " +
                       header.fields[static_cast<std::size_t>(header.memoFields().front())].name + " is a memo field");
    }
    return {std::move(header), {}};
}

namespace {

// A ten-byte field of blanks and then digits up to its end, at least three
// of them, as eight bytes and two: the number, or none for any other.
std::optional<uint64_t> blanksThenDigits(std::string_view field) {
    // Multiplying a byte value by this repeats it in all eight bytes.
    constexpr uint64_t EACH = 0x0101010101010101;
    uint64_t head = 0;
    // The steps below count on little-endian order, where the field's first character is the
    // lowest byte.
    std::memcpy(&head, field.data(), sizeof head);
    // The first eight bytes that are blanks: they lead, and read as zeros.
    const uint64_t blank = head ^ (EACH * ' ');
    // Leaves 0x80 in each byte of `blank` that is zero, and 0 elsewhere. Adding 0x7F to seven bits
    // cannot carry into the next byte, so the bytes are judged independently.
    const uint64_t blanks = ~(((blank & EACH * 0x7F) + EACH * 0x7F) | blank | EACH * 0x7F);
    const uint64_t held = ~blanks & EACH * 0x80;
    // Eight blanks leave two digits at most; the character loop reads those.
    if (held == 0) return std::nullopt;
    const int leading = std::countr_zero(held) / 8;
    // `leading` is at most 7 here, and 0 is set apart because a shift by 64 is undefined.
    const uint64_t zeros = leading == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * leading);
    const uint64_t digits = (head & ~zeros) | (zeros & EACH * '0');
    // Each byte a digit: its value below 10 (carries only ever mark a byte).
    const uint64_t values = digits ^ (EACH * '0');
    // 9 + 0x76 is 0x7F, while 10 + 0x76 sets the high bit. A blank after the first digit was not
    // replaced, becomes 0x10 and is caught here.
    if (((values + EACH * 0x76) | values) & EACH * 0x80) return std::nullopt;
    // A character below '0' wraps to a huge unsigned value, so one comparison with 9 covers both
    // sides.
    const auto ninth = static_cast<unsigned>(static_cast<unsigned char>(field[8]) - '0');
    const auto tenth = static_cast<unsigned>(static_cast<unsigned char>(field[9]) - '0');
    if (ninth > 9 || tenth > 9) return std::nullopt;
    // Joins neighbours in three steps: 12345678 becomes 12, 34, 56, 78, then 1234 and 5678, then
    // the whole number. Each multiplier is a power of ten shifted up one lane, plus 1.
    uint64_t number = ((digits & EACH * 0x0F) * 2561) >> 8;
    number = ((number & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    number = ((number & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
    return number * 100 + ninth * 10 + tenth;
}

}  // namespace

// A field that is empty, or all blanks and NULs, gives the default pointer. A written 0 comes back
// as block 0 of kind Block, so callers that want none at block 0 must filter it.
MemoPointer parseMemoPointer(std::string_view field) {
    if (field.size() == MEMO_FIELD_LENGTH) {
        if (const auto block = blanksThenDigits(field)) return {MemoPointer::Kind::Block, *block};
    }
    std::size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || field[at] == '\0'))
        ++at;
    if (at == field.size()) return {};
    MemoPointer pointer{MemoPointer::Kind::Block, 0};
    // NUL bytes count as blanks only when the whole field is blank.
    for (std::size_t i = 0; i < at; ++i) {
        if (field[i] != ' ') return {MemoPointer::Kind::NotANumber, 0};
    }
    // Blanks behind the digits, as a pointer written left-aligned has them:
    // the readers of .DBF files (dbfread, DBD::XBase) take the number.
    while (field.size() > at && field.back() == ' ')
        field.remove_suffix(1);
    // Up to 19 digits always fit in 64 bits (a memo field has 10).
    const bool mayOverflow = field.size() - at > 19;
    // Blanks between digits and NULs behind them end up here and make the field not a number.
    for (; at < field.size(); ++at) {
        const char c = field[at];
        if (c < '0' || c > '9') return {MemoPointer::Kind::NotANumber, 0};
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a 5 still fits, giving UINT64_MAX, and a 6 does not. Long fields are
        // not refused outright, as leading zeros may fill them.
        if (mayOverflow && pointer.block > (UINT64_MAX - digit) / 10) return {MemoPointer::Kind::NotANumber, 0};
        pointer.block = pointer.block * 10 + digit;
    }
    return pointer;
}

}  // namespace memokit::memocheck
