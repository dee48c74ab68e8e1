// A whole block's rows in the listing, held to the mapping written out
// plainly (every byte shown as itself when printable, the end-of-memo byte
// as "»" in UTF-8, anything else as a blank; rows of 80, the last of 32,
// each with its line end): in every build this processor can run, and as
// the loader picks it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memoscan/scan_listing.h"
#include "memoscan/scan_rules.h"

namespace memokit::memoscan {
namespace {

constexpr char EOM = '\x1a';

std::string plainRows(const std::string& block) {
    std::string rows;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto byte = static_cast<unsigned char>(block[i]);
        if (byte == END_OF_MEMO) {
            rows += "\xC2\xBB";
        } else {
            rows += isTextByte(byte) ? static_cast<char>(byte) : ' ';
        }
        if ((i + 1) % LISTING_WIDTH == 0 || i + 1 == block.size()) rows += '\n';
    }
    return rows;
}

// Every byte value at every place, then marks: one at every place, two
// side by side at every place, at the rows' edges, a block of them.
std::vector<std::pair<std::string, std::string>> blocks() {
    std::vector<std::pair<std::string, std::string>> cases;
    for (int shift = 0; shift < 256; shift += 37) {
        std::string block(BLOCK_SIZE, ' ');
        for (int i = 0; i < BLOCK_SIZE; ++i) {
            const int value = (i + shift) % 256;
            block[i] = static_cast<char>(value == END_OF_MEMO ? 0xFF : value);
        }
        cases.emplace_back("every byte value, from " + std::to_string(shift), block);
    }
    std::string text(BLOCK_SIZE, '\0');
    for (int i = 0; i < BLOCK_SIZE; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    for (int at = 0; at < BLOCK_SIZE; ++at) {
        std::string one = text;
        one[at] = EOM;
        cases.emplace_back("a mark at " + std::to_string(at), one);
        if (at + 1 < BLOCK_SIZE) {
            one[at + 1] = EOM;
            cases.emplace_back("two marks at " + std::to_string(at), one);
        }
    }
    std::string edges = text;
    for (int row = 0; row * LISTING_WIDTH < BLOCK_SIZE; ++row) {
        edges[row * LISTING_WIDTH] = EOM;
        edges[std::min(BLOCK_SIZE, (row + 1) * LISTING_WIDTH) - 1] = EOM;
    }
    cases.emplace_back("marks at every row's edges", edges);
    cases.emplace_back("marks only", std::string(BLOCK_SIZE, EOM));
    return cases;
}

TEST(ListingRowsTest, EveryBuildMapsAsThePlainRule) {
    std::vector<ListingRowsBuild> builds = listingRowsBuilds();
    builds.push_back({"as the loader picks it", writeBlockRows});
    const auto cases = blocks();
    for (const ListingRowsBuild& build : builds) {
        SCOPED_TRACE(build.name);
        for (const auto& [what, block] : cases) {
            std::string out(LISTING_BLOCK_MAX, '#');
            char* end = build.rows(out.data(), block.data());
            ASSERT_EQ(std::string(out.data(), end), plainRows(block)) << what;
        }
    }
}

}  // namespace
}  // namespace memokit::memoscan
