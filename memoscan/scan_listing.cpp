#include "memoscan/scan_listing.h"

#include <cstring>

#include "core/number_format.h"
#include "core/shell_quoting.h"
#include "files/memo_file.h"
#include "memoscan/block_scan.h"

namespace memokit::memoscan {

namespace {
constexpr std::string_view MARK_UTF8 = "\xC2\xBB";  // U+00BB, the PC character set's 175

void appendRow(std::string& out, std::string_view row) {
    const char mark = static_cast<char>(END_OF_MEMO_MARK);
    // Most rows hold no mark: one search, one copy.
    std::size_t from = 0;
    while (from < row.size()) {
        const void* found = std::memchr(row.data() + from, mark, row.size() - from);
        if (found == nullptr) {
            out.append(row.substr(from));
            break;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - row.data());
        out.append(row.substr(from, at - from));
        out.append(MARK_UTF8);
        from = at + 1;
    }
    out.push_back('\n');
}
}  // namespace

std::string listingHeader(float block) {
    std::string header = "======>" + formatNumber(block);
    header.pop_back();  // the number format's trailing blank
    return header;
}

std::string shortBlockNote(std::size_t bytes) {
    return "(a short last block: " + std::to_string(bytes) + (bytes == 1 ? " byte)" : " bytes)");
}

void appendListingBlock(std::string& out, float block, std::string_view displayLine) {
    out.append(listingHeader(block));
    if (displayLine.size() < static_cast<std::size_t>(BLOCK_SIZE)) {
        out.push_back(' ');
        out.append(shortBlockNote(displayLine.size()));
    }
    out.push_back('\n');
    for (std::size_t at = 0; at < displayLine.size(); at += LISTING_WIDTH) {
        appendRow(out, displayLine.substr(at, LISTING_WIDTH));
    }
    out.push_back('\n');
}

std::string fileHeader(std::string_view name) { return "==> " + shellEscaped(name) + " <=="; }

}  // namespace memokit::memoscan
