#include "memoshift/block_copy.h"

#include <algorithm>
#include <cmath>

#include "console/failure.h"
#include "memo/memo_file.h"
#include "memoshift/shift_locations.h"

namespace memokit::memoshift {

namespace {
// Pieces moved per request: big enough to cost little, small enough that
// F1 acts within a few milliseconds.
constexpr double CHUNK_PIECES = 2048;

// A limit computed in single precision; an overflow waits for the check point.
float singleLimit(Console& con, double value) {
    const auto limit = static_cast<float>(value);
    if (!std::isfinite(limit)) con.recordArithmeticFailure(FAIL_OVERFLOW);
    return limit;
}

// `iterations` times: read a piece from the source and write it out. Once the
// source is exhausted every further iteration reads nothing and makes the same
// empty write, so the first of them stands for them all.
void copyPieces(Console& con, BinaryChannel& source, BinaryChannel& output, double iterations, int location) {
    double remaining = iterations;
    while (remaining > 0) {
        con.step(location);
        con.flushIfDue();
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

void writeZeroBlocks(Console& con, BinaryChannel& output, int count) {
    int remaining = count;
    while (remaining > 0) {
        con.step(LOC_INSERT_ZEROS);
        con.flushIfDue();
        const int blocks = std::min(remaining, static_cast<int>(CHUNK_PIECES));
        output.writeZeros(static_cast<std::int64_t>(blocks) * BLOCK_SIZE);
        remaining -= blocks;
    }
}
}  // namespace

double loopIterations(float limit) { return limit >= 0 ? std::floor(static_cast<double>(limit)) + 1 : 0; }

void shiftBlocks(MemoProgram& p, const ShiftRequest& request) {
    Console& con = p.console;
    BinaryChannel& source = p.channels.channel(SOURCE_CHANNEL);
    BinaryChannel& output = p.channels.channel(OUTPUT_CHANNEL);
    const float n = request.blockCount;
    const float k = request.afterBlock;
    const std::int16_t q = request.quantity;

    // The output holds exactly what this run writes: no bytes of an earlier
    // NEWMEMO.DBT survive behind the new content.
    con.step(LOC_EMPTY_OUTPUT);
    output.makeEmpty();

    con.step(LOC_LEADING_LIMIT);
    const float leadingLimit = k;
    copyPieces(con, source, output, loopIterations(leadingLimit), LOC_LEADING_COPY);
    con.step(LOC_LEADING_END);

    con.step(LOC_MODE_TEST);
    const bool insert = request.mode == "I";
    con.step(LOC_GAP_LIMIT);
    const float gapLimit = singleLimit(con, static_cast<double>(q) - 1);
    con.checkArithmetic();
    const double gap = loopIterations(gapLimit);
    if (insert) {
        writeZeroBlocks(con, output, static_cast<int>(gap));
    } else {
        con.step(LOC_DELETE_BLOCKS);
        source.skip(static_cast<std::int64_t>(gap) * BLOCK_SIZE);
    }

    con.step(LOC_TRAILING_LIMIT);
    const float trailingLimit =
        insert ? singleLimit(con, static_cast<double>(n - k)) : singleLimit(con, static_cast<double>(n - (q + k)));
    con.checkArithmetic();
    copyPieces(con, source, output, loopIterations(trailingLimit), LOC_TRAILING_COPY);
    con.step(LOC_TRAILING_END);
}

}  // namespace memokit::memoshift
