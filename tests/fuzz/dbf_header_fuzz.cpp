// Fuzz target for memocheck's table header parser and memo field reader.
// Properties: nothing crashes or reads out of bounds; an accepted header is
// a dBase III Plus one, its fields lie one behind the other after the
// deletion flag and fill the record exactly, its memo fields are 10 bytes,
// and its descriptors and terminator fit inside the header length; a
// refused header always says why.
// fuzz-sources: memocheck/table_header.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "memocheck/table_header.h"

using namespace memokit::memocheck;

namespace {

void require(bool property) {
    if (!property) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const HeaderResult parsed = parseTableHeader(bytes);
    if (!parsed.header) {
        require(!parsed.error.empty());
        return 0;
    }
    const TableHeader& header = *parsed.header;
    require(header.version == VERSION_WITH_MEMO || header.version == VERSION_WITHOUT_MEMO);
    require(!header.fields.empty());
    require(static_cast<std::size_t>(header.headerLength) <= size);
    require(TABLE_HEADER_SIZE + FIELD_DESCRIPTOR_SIZE * static_cast<int>(header.fields.size()) + 1 <=
            header.headerLength);
    int offset = 1;
    for (const FieldDescriptor& field : header.fields) {
        require(field.offset == offset);
        require(field.length > 0);
        require(!field.name.empty() && field.name.size() <= 11);
        if (field.type == 'M') require(field.length == MEMO_FIELD_LENGTH);
        offset += field.length;
    }
    require(offset == header.recordLength);
    for (int index : header.memoFields()) {
        require(index >= 0 && static_cast<std::size_t>(index) < header.fields.size());
        require(header.fields[static_cast<std::size_t>(index)].type == 'M');
    }
    if (header.version == VERSION_WITHOUT_MEMO) require(header.memoFields().empty());
    require(header.recordsHeld(size) <= size);

    // Whatever follows the header, read as the records' memo fields.
    const auto recordLength = static_cast<std::size_t>(header.recordLength);
    for (std::size_t at = static_cast<std::size_t>(header.headerLength); at + recordLength <= size;
         at += recordLength) {
        for (int index : header.memoFields()) {
            const FieldDescriptor& field = header.fields[static_cast<std::size_t>(index)];
            const MemoPointer pointer =
                parseMemoPointer(bytes.substr(at + static_cast<std::size_t>(field.offset), MEMO_FIELD_LENGTH));
            if (pointer.kind != MemoPointer::Kind::Block) require(pointer.block == 0);
        }
    }
    return 0;
}
