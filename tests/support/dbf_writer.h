// A small writer of dBase III Plus tables and memo files for the tests that
// must plant a fault no real xBase writer would make: pointers beyond the
// file, shared memos, a low next free block, a wrong header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace memokit::test {

struct DbfField {
    std::string name;
    char type = 'C';
    int length = 10;
};

struct DbfRecord {
    bool deleted = false;
    std::vector<std::string> values;  // padded or cut to the field's length
};

inline void putLittle(std::string& bytes, std::size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

struct DbfTable {
    unsigned char version = 0x83;
    std::vector<DbfField> fields;
    std::vector<DbfRecord> records;
    int64_t recordCount = -1;  // the header's count; -1: the records given
    int recordLength = -1;     // the header's record length; -1: from the fields

    // The table file's bytes: header, descriptors, 0x0D, the records, 0x1A.
    std::string bytes() const {
        const std::size_t headerLength = 32 + 32 * fields.size() + 1;
        int length = 1;
        for (const DbfField& field : fields)
            length += field.length;
        std::string out(headerLength, '\0');
        out[0] = static_cast<char>(version);
        out[1] = 87;  // last update 1987-03-15
        out[2] = 3;
        out[3] = 15;
        putLittle(out, 4, static_cast<uint64_t>(recordCount >= 0 ? recordCount : static_cast<int64_t>(records.size())),
                  4);
        putLittle(out, 8, headerLength, 2);
        putLittle(out, 10, static_cast<uint64_t>(recordLength >= 0 ? recordLength : length), 2);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::size_t at = 32 + 32 * i;
            out.replace(at, std::min<std::size_t>(fields[i].name.size(), 10), fields[i].name.substr(0, 10));
            out[at + 11] = fields[i].type;
            out[at + 16] = static_cast<char>(fields[i].length);
        }
        out[headerLength - 1] = 0x0D;
        for (const DbfRecord& record : records) {
            out += record.deleted ? '*' : ' ';
            for (std::size_t i = 0; i < fields.size(); ++i) {
                std::string value = i < record.values.size() ? record.values[i] : std::string();
                value.resize(static_cast<std::size_t>(fields[i].length), ' ');
                out += value;
            }
        }
        out += '\x1a';
        return out;
    }
};

// A memo field's ten bytes as dBase writes them: the block number right-aligned.
inline std::string memoPointer(uint64_t block) {
    char text[32];
    std::snprintf(text, sizeof text, "%10llu", static_cast<unsigned long long>(block));
    return text;
}

// A memo file built block by block: dBase III memos (text, 26 26, zeros to
// the block's end), and raw blocks for old text or planted damage.
class MemoFileBuilder {
public:
    MemoFileBuilder() : bytes_(512, '\0') {}

    // Appends a memo; returns its first block.
    uint32_t memo(const std::string& text) {
        const auto block = static_cast<uint32_t>(bytes_.size() / 512);
        std::string memo = text + "\x1a\x1a";
        memo.resize((memo.size() + 511) / 512 * 512, '\0');
        bytes_ += memo;
        return block;
    }
    // Appends one block as given (cut or filled with zeros to 512 bytes).
    uint32_t block(std::string bytes) {
        const auto block = static_cast<uint32_t>(bytes_.size() / 512);
        bytes.resize(512, '\0');
        bytes_ += bytes;
        return block;
    }
    uint32_t blocks() const { return static_cast<uint32_t>(bytes_.size() / 512); }

    // The file, its header's next free block set to `nextFree` (default:
    // the block count, as dBase leaves it).
    std::string bytes(int64_t nextFree = -1) const {
        std::string out = bytes_;
        putLittle(out, 0, static_cast<uint64_t>(nextFree >= 0 ? nextFree : blocks()), 4);
        return out;
    }

private:
    std::string bytes_;
};

// Memo text of `length` bytes, words and line breaks, no 26.
inline std::string memoText(std::size_t length, unsigned seed = 1) {
    static const char* const words[] = {"invoice", "paid", "call", "back", "Smith", "order", "late", "12.03.87"};
    std::string text;
    unsigned state = seed;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 8];
        text += (state >> 8) % 9 == 0 ? "\r\n" : " ";
    }
    text.resize(length);
    return text;
}

}  // namespace memokit::test
