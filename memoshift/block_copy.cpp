#include "memoshift/block_copy.h"

#include <algorithm>
#include <cmath>

#include "files/memo_file.h"
#include "memoshift/shift_locations.h"

namespace memokit::memoshift {

namespace {
// Pieces moved per request: big enough to cost little, small enough that
// F1 acts within a few milliseconds.
constexpr double CHUNK_PIECES = 2048;

// `iterations` times: read a piece from the source and write it out. Once the
// source is exhausted every further iteration reads nothing and makes the same
// empty write, so the first of them stands for them all.
void copyPieces(MemoProgram& p, BinaryChannel& source, BinaryChannel& output, double iterations, int location) {
    double remaining = iterations;
    while (remaining > 0) {
        p.step(location);
        p.console.flushIfDue();
        const double pieces = std::min(remaining, CHUNK_PIECES);
        const auto wanted = static_cast<std::int64_t>(pieces) * BLOCK_SIZE;
        const std::int64_t copied = source.copyTo(output, wanted);
        remaining -= pieces;
        if (copied < wanted) {
            const std::int64_t fullPieces = (copied + BLOCK_SIZE - 1) / BLOCK_SIZE;
            if (static_cast<double>(fullPieces) < pieces || remaining > 0) output.truncateAtPosition();
            return;
        }
    }
}

void writeZeroBlocks(MemoProgram& p, BinaryChannel& output, int count) {
    int remaining = count;
    while (remaining > 0) {
        p.step(LOC_INSERT_ZEROS);
        p.console.flushIfDue();
        const int blocks = std::min(remaining, static_cast<int>(CHUNK_PIECES));
        output.writeZeros(static_cast<std::int64_t>(blocks) * BLOCK_SIZE);
        remaining -= blocks;
    }
}

// Iterations of a counted loop with the given limit: floor(limit) + 1 from
// 0 on, none below 0.
double loopIterations(double limit) { return limit >= 0 ? std::floor(limit) + 1 : 0; }
}  // namespace

void shiftBlocks(MemoProgram& p, const ShiftRequest& request) {
    BinaryChannel& source = p.channels.channel(SOURCE_CHANNEL);
    BinaryChannel& output = p.channels.channel(OUTPUT_CHANNEL);
    // The limits are taken exactly. In single precision they could only add
    // empty iterations at the source's end, which change nothing, or, for a
    // source of more than 2^24 blocks, lose its last blocks.
    const double n = request.blockCount;
    const double k = request.afterBlock;
    const double q = request.quantity;

    // The output holds exactly what this run writes: no bytes of an earlier
    // NEWMEMO.DBT survive behind the new content.
    p.step(LOC_EMPTY_OUTPUT);
    output.makeEmpty();

    p.step(LOC_LEADING_LIMIT);
    const double leadingLimit = k;
    copyPieces(p, source, output, loopIterations(leadingLimit), LOC_LEADING_COPY);
    p.step(LOC_LEADING_END);

    p.step(LOC_MODE_TEST);
    const bool insert = request.mode == ShiftMode::Insert;
    p.step(LOC_GAP_LIMIT);
    const double gap = loopIterations(q - 1);
    if (insert) {
        writeZeroBlocks(p, output, static_cast<int>(gap));
    } else {
        p.step(LOC_DELETE_BLOCKS);
        source.skip(static_cast<std::int64_t>(gap) * BLOCK_SIZE);
    }

    p.step(LOC_TRAILING_LIMIT);
    const double trailingLimit = insert ? n - k : n - (q + k);
    copyPieces(p, source, output, loopIterations(trailingLimit), LOC_TRAILING_COPY);
    p.step(LOC_TRAILING_END);
}

}  // namespace memokit::memoshift
