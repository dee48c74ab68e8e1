// Fuzz target for memocheck's check of a memo file against its pointers:
// the blocks as they come, the notes taken on them and the shift model.
// The input is a few pointers and a memo file described block by block
// (memo text with or without its end, zero blocks, garbage, lone end bytes,
// doubled blocks), so that small inputs reach the model's damaged paths.
// Properties: nothing crashes or reads out of bounds; the report is the same
// whether the file comes in one piece, in pieces of any size, or with its
// runs of zero blocks handed over as holes.
// fuzz-sources: memocheck/memo_analysis.cpp memocheck/block_map.cpp memocheck/shift_model.cpp
// fuzz-sources: memocheck/table_header.cpp memocheck/check_report.cpp
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memocheck/check_report.h"
#include "memocheck/memo_analysis.h"

using namespace memokit::memocheck;

namespace {

constexpr std::size_t BLOCK = 512;

void require(bool property) {
    if (!property) std::abort();
}

struct Input {
    std::vector<uint64_t> pointers;
    std::string memo;
    std::size_t piece = 0;
};

Input decode(std::string_view bytes) {
    Input input;
    auto next = [&]() -> unsigned {
        if (bytes.empty()) return 0;
        const auto byte = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        return byte;
    };
    const unsigned count = next() % 48;
    uint64_t block = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned step = next();
        // Mostly a few blocks on, now and then back, far on or beyond any file.
        if (step == 255) {
            input.pointers.push_back(uint64_t{1} << (32 + next() % 8));
        } else if (step >= 240) {
            input.pointers.push_back(block > 3 ? block - (step - 240) % 4 : 1);
        } else {
            block += step % 6;
            input.pointers.push_back(block);
        }
    }
    input.piece = next() * 7 % 1500;
    const unsigned nextFree = next();
    std::string header(BLOCK, '\0');
    header[0] = static_cast<char>(nextFree);
    input.memo = header;
    std::string last(BLOCK, 'x');
    unsigned serial = 0;
    while (!bytes.empty() && input.memo.size() < 600 * BLOCK) {
        const unsigned kind = next();
        std::string b(BLOCK, '\0');
        const unsigned at = kind >> 3 << 4;
        switch (kind & 7) {
        case 0:  // zeros, a run of them now and then
            for (unsigned run = (kind >> 3) > 28 ? (kind >> 3) * 8 : 1; run > 1; --run)
                input.memo += b;
            break;
        case 1:  // memo text without its end
        case 2:  // memo text with its end
            b.assign(BLOCK, 'a');
            b.replace(0, 6, std::to_string(serial++));
            if ((kind & 7) == 2) {
                b[at] = '\x1a';
                if (at + 1 < BLOCK) b[at + 1] = '\x1a';
                b.replace(std::min<std::size_t>(at + 2, BLOCK), BLOCK, BLOCK - std::min<std::size_t>(at + 2, BLOCK), '\0');
            }
            break;
        case 3:  // garbage
            b.assign(BLOCK, static_cast<char>(0xFF));
            break;
        case 4:  // a lone end byte first
            b.assign(BLOCK, 'b');
            b[0] = '\x1a';
            break;
        case 5:  // the block before once more
            b = last;
            break;
        case 6:  // a few control bytes in text
            b.assign(BLOCK, 'c');
            for (unsigned i = 0; i <= (kind >> 3); ++i)
                b[(i * 37) % BLOCK] = '\x01';
            break;
        case 7:  // a short end of the file
            b.assign(kind >> 3, 'd');
            input.memo += b;
            return input;
        }
        input.memo += b;
        last = b;
    }
    return input;
}

std::string check(const Input& input, int how) {
    MemoAnalysis analysis(static_cast<int64_t>(input.memo.size()), input.pointers.size(), input.pointers.size());
    analysis.expectPointers(input.pointers.size());
    for (std::size_t r = 0; r < input.pointers.size(); ++r) {
        char field[32];
        std::snprintf(field, sizeof field, "%10llu", static_cast<unsigned long long>(input.pointers[r]));
        analysis.addRecord(false);
        analysis.addField(static_cast<uint32_t>(r + 1), false, 0, std::string_view(field, 10));
    }
    const std::string_view memo(input.memo);
    if (how == 0) {
        analysis.addMemoBytes(memo);
    } else if (how == 1) {
        const std::size_t step = input.piece == 0 ? 1 : input.piece;
        for (std::size_t at = 0; at < memo.size(); at += step)
            analysis.addMemoBytes(memo.substr(at, step));
    } else {
        // Whole zero blocks as holes, as memocheck hands over a sparse file's.
        std::size_t at = 0;
        while (at < memo.size()) {
            std::size_t zeros = at;
            while (zeros < memo.size() && memo[zeros] == '\0')
                ++zeros;
            const std::size_t holeFrom = (at + BLOCK - 1) / BLOCK * BLOCK;
            const std::size_t holeTo = zeros / BLOCK * BLOCK;
            if (holeTo > holeFrom) {
                analysis.addMemoBytes(memo.substr(at, holeFrom - at));
                analysis.addZeroBytes(holeTo - holeFrom);
                at = holeTo;
            }
            std::size_t end = zeros > at ? zeros : std::min(memo.size(), memo.find('\0', at));
            analysis.addMemoBytes(memo.substr(at, end - at));
            at = end;
        }
    }
    const CheckResult result = analysis.finish();
    const ReportNames names{"T.DBF", "T.DBT", {"MEMO"}};
    return textReport(result, names) + jsonReport(result, names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Input input = decode(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string whole = check(input, 0);
    require(check(input, 1) == whole);
    require(check(input, 2) == whole);
    return 0;
}
