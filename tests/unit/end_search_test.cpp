// The search for a block's first end-of-memo byte and whether the block is
// in its cleansed form behind it, held to the rule written out plainly: the
// end at every place, and behind it every place holding a stray byte; in
// every build this processor can run, and as the loader picks it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memoscan/scan_rules.h"

namespace memokit::memoscan {
namespace {

constexpr char EOM = '\x1a';

struct Plain {
    int end;
    bool inForm;
    int usedBehind;  // bytes not 0 from end + 2 on
};

Plain plainEndAndForm(const std::string& block) {
    const std::size_t end = block.find(EOM);
    if (end == std::string::npos) return {-1, false, 0};
    const bool inForm = end + 1 < block.size() && block[end + 1] == EOM &&
                        block.find_first_not_of('\0', end + 2) == std::string::npos;
    int used = 0;
    for (std::size_t i = end + 2; i < block.size(); ++i)
        used += block[i] != '\0';
    return {static_cast<int>(end), inForm, used};
}

using Search = int (*)(const char* block, bool& inForm, int& usedBehind);

void expectAsThePlainRule(Search search, const std::string& block, const std::string& what) {
    bool inForm = !plainEndAndForm(block).inForm;  // the search must set it either way
    int usedBehind = -2;
    const int end = search(block.data(), inForm, usedBehind);
    const Plain plain = plainEndAndForm(block);
    ASSERT_EQ(end, plain.end) << what;
    ASSERT_EQ(inForm, plain.inForm) << what;
    // Counted or not, never left as it was; and right where a cleansing follows.
    ASSERT_GE(usedBehind, -1) << what;
    if (usedBehind >= 0 && end >= 0 && end < BLOCK_SIZE - 1 && !inForm) {
        ASSERT_EQ(usedBehind, plain.usedBehind) << what;
    }
}

void expectEveryEndAndEveryStrayByte(Search search);

TEST(EndSearchTest, EveryEndAndEveryStrayByteBehindIt) {
    std::vector<EndSearchBuild> builds = endSearchBuilds();
    builds.push_back({"as the loader picks it", findEndAndForm});
    for (const EndSearchBuild& build : builds) {
        SCOPED_TRACE(build.name);
        expectEveryEndAndEveryStrayByte(build.search);
    }
}

void expectEveryEndAndEveryStrayByte(Search search) {
    const auto expectAsThePlainRule = [search](const std::string& block, const std::string& what) {
        memoscan::expectAsThePlainRule(search, block, what);
    };
    const std::string text(BLOCK_SIZE, 't');
    expectAsThePlainRule(text, "no end");
    for (int end = 0; end < BLOCK_SIZE; ++end) {
        std::string cleansed = text;
        cleansed[end] = EOM;
        for (int i = end + 1; i < BLOCK_SIZE; ++i)
            cleansed[i] = i == end + 1 ? EOM : '\0';
        const std::string at = "end at " + std::to_string(end);
        expectAsThePlainRule(cleansed, at + ", cleansed");
        std::string one = text;
        one[end] = EOM;
        expectAsThePlainRule(one, at + ", text behind it");
        if (end + 1 < BLOCK_SIZE) {
            std::string zeros = cleansed;
            zeros[end + 1] = '\0';
            expectAsThePlainRule(zeros, at + ", zeros without the second 26");
        }
        for (int stray = end + 2; stray < BLOCK_SIZE; ++stray) {
            for (const char value : {'\x01', EOM, '\x80'}) {
                std::string b = cleansed;
                b[stray] = value;
                expectAsThePlainRule(b, at + ", stray byte " + std::to_string(static_cast<unsigned char>(value)) +
                                            " at " + std::to_string(stray));
            }
        }
    }
}

}  // namespace
}  // namespace memokit::memoscan
