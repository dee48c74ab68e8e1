// The listing of the command-line mode: each block as the screen lays it
// out, in UTF-8 text with LF line ends, ready for a pager, grep or diff.
//
//   ======> 3
//   six lines of 80 characters
//   one line of 32
//   (an empty line)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/memo_file.h"

namespace memokit::memoscan {

inline constexpr int LISTING_WIDTH = 80;

// The most bytes ListingWriter::block() writes: the header (with the note
// of a short last block), two bytes for every character (the mark's), the
// line ends, and room for its writes in whole lanes of 32 (what lies behind
// the end it returns is undefined).
inline constexpr std::size_t LISTING_BLOCK_MAX = 128 + 2 * BLOCK_SIZE + BLOCK_SIZE / LISTING_WIDTH + 2 + 32;

// Writes the listing of blocks in turn: at `out` the header, the display
// characters of `bytes` (the file's bytes, at most a block's) broken after
// every 80th, and an empty line; returns the end. The end-of-memo byte is
// shown as "»" in UTF-8, every other byte as printable ASCII; the bytes are
// mapped as they are copied, and a block number one above the last one
// gets its header from the last one's digits. Fewer bytes than a block's are
// a short last block, the file's end inside it: its header says so,
// "======> 12 (a short last block: 300 bytes)".
class ListingWriter {
public:
    // `out` has room for LISTING_BLOCK_MAX bytes.
    char* block(char* out, float block, std::string_view bytes);

private:
    // The header and its line end.
    [[gnu::always_inline]] inline char* header(char* out, float block);

    float last_ = -1;  // -1: no header to count on from
    char digits_[16] = {};
    std::size_t length_ = 0;
};

// The rows of a whole block (512 bytes at `in`) as block() writes them, six
// of 80 characters and one of 32, each with its line end; returns the end.
// Room as for block(). Built for the processor's widest lanes; every build
// this processor can run, for the tests that hold each to the plain mapping.
char* writeBlockRows(char* out, const char* in);
struct ListingRowsBuild {
    const char* name;
    char* (*rows)(char* out, const char* in);
};
std::vector<ListingRowsBuild> listingRowsBuilds();

// "(a short last block: 300 bytes)"
std::string shortBlockNote(std::size_t bytes);

// The line before each file's listing when there are several: "==> NAME <==".
std::string fileHeader(std::string_view name);

}  // namespace memokit::memoscan
