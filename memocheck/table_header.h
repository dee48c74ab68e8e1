// A dBase III Plus table (.DBF) as memocheck reads it: the header, the field
// descriptors up to the 0x0D terminator, and the memo fields of a record.
// Pure: everything works on bytes the caller has read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memokit::memocheck {

inline constexpr int TABLE_HEADER_SIZE = 32;  // the fixed part, before the descriptors
inline constexpr int FIELD_DESCRIPTOR_SIZE = 32;
inline constexpr unsigned char HEADER_TERMINATOR = 0x0D;
inline constexpr unsigned char VERSION_WITH_MEMO = 0x83;
inline constexpr unsigned char VERSION_WITHOUT_MEMO = 0x03;
inline constexpr int MEMO_FIELD_LENGTH = 10;
inline constexpr char DELETED_MARK = '*';

struct FieldDescriptor {
    std::string name;
    char type = 'C';
    int length = 0;
    int decimals = 0;
    int offset = 0;  // within the record; the deletion flag is byte 0
};

struct TableHeader {
    unsigned char version = 0;
    uint32_t recordCount = 0;
    int headerLength = 0;
    int recordLength = 0;
    std::vector<FieldDescriptor> fields;

    // Indices into `fields` of the fields of type M, in field order.
    std::vector<int> memoFields() const;
    // How many whole records a table file of `fileSize` bytes holds behind its header.
    uint64_t recordsHeld(uint64_t fileSize) const;
};

// Either a header, or why the bytes are not a dBase III Plus table header.
struct HeaderResult {
    std::optional<TableHeader> header;
    std::string error;  // one plain sentence, no file name
};

// The header length from the fixed part: bytes 8-9, least significant
// first. `bytes` must hold at least TABLE_HEADER_SIZE bytes.
int declaredHeaderLength(std::string_view bytes);

// Parses the table header from the first bytes of the file: at least the
// header length's worth when the file has them (fewer means a truncated
// file). Refuses another version than 0x83 and 0x03, a descriptor list
// without its terminator, a field of no length or with an empty name, an M
// field not 10 bytes long, and a record length other than the flag byte plus
// the fields. A 0x03 table with a memo field is refused as well: its memo
// file is not part of it.
HeaderResult parseTableHeader(std::string_view bytes);

// What a version byte other than dBase III Plus's stands for, in words
// ("dBase IV with memo"); empty when it is not a known one.
std::string_view versionName(unsigned char version);

// A memo field's ten bytes: blank, a block number, or anything else.
struct MemoPointer {
    enum class Kind { Blank, Block, NotANumber };
    Kind kind = Kind::Blank;
    uint64_t block = 0;  // for Kind::Block; numbers too large for 64 bits are NotANumber
};

// Blank: only spaces (or NUL bytes, as some writers leave a field never
// set). A block number: ASCII digits, after leading blanks; leading zeros
// are digits like any other; blanks behind the digits (a pointer written
// left-aligned) are read past, as the readers of .DBF files read them.
MemoPointer parseMemoPointer(std::string_view field);

}  // namespace memokit::memocheck
