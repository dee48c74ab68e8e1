// The listing of the command-line mode: each block as the screen lays it
// out, in UTF-8 text with LF line ends, ready for a pager, grep or diff.
//
//   ======> 3
//   six lines of 80 characters
//   one line of 32
//   (an empty line)
#pragma once

#include <string>
#include <string_view>

namespace memokit::memoscan {

inline constexpr int LISTING_WIDTH = 80;

// "======>" and the block number as the screen shows it, without the
// number's trailing blank: "======> 3", "======> .5".
std::string listingHeader(float block);

// Appends the header, the 512 display characters of `displayLine` broken
// after every 80th, and an empty line. The end-of-memo mark (display code
// 175) becomes "»" in UTF-8; every other code is printable ASCII. A shorter
// `displayLine` is a short last block, the file's end inside it: its header
// says so, "======> 12 (a short last block: 300 bytes)".
void appendListingBlock(std::string& out, float block, std::string_view displayLine);

// "(a short last block: 300 bytes)"
std::string shortBlockNote(std::size_t bytes);

// The line before each file's listing when there are several: "==> NAME <==".
std::string fileHeader(std::string_view name);

}  // namespace memokit::memoscan
