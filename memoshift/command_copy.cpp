/*
 * Copies a memo file between two channels with a gap in the middle, either zero blocks written or
 * source blocks skipped. copyBlocks turns the request's limits into iteration counts, and
 * copyPieces serves both the stretch before the gap and the one after it. Each stage starts where
 * the last one left the channels' positions, so their order is fixed.
 */
#include "memoshift/command_copy.h"

#include <algorithm>
#include <cmath>

#include "files/memo_file.h"

namespace memokit::memoshift {

namespace {
constexpr double CHUNK_PIECES = 2048;

void copyPieces(const CopySteps& steps, BinaryChannel& source, BinaryChannel& output, double iterations) {
    double remaining = iterations;
    while (remaining > 0) {
        steps.step();
        const double pieces = std::min(remaining, CHUNK_PIECES);
        const auto wanted = static_cast<std::int64_t>(pieces) * BLOCK_SIZE;
        const std::int64_t copied = source.copyTo(output, wanted);
        remaining -= pieces;
        if (copied < wanted) {
            const std::int64_t fullPieces = (copied + BLOCK_SIZE - 1) / BLOCK_SIZE;
            // With 3 pieces wanted and 700 bytes copied, fullPieces rounds up to 2, so an empty
            // write is still due and the output is cut at its position.
            if (static_cast<double>(fullPieces) < pieces || remaining > 0) output.truncateAtPosition();
            return;
        }
    }
}

double loopIterations(double limit) { return limit >= 0 ? std::floor(limit) + 1 : 0; }
}  // namespace

void copyBlocks(BinaryChannel& source, BinaryChannel& output, const ShiftRequest& request, const CopySteps& steps) {
    const double n = request.blockCount;
    const double k = request.afterBlock;
    const double q = request.quantity;
    output.makeEmpty();
    copyPieces(steps, source, output, loopIterations(k));
    const bool insert = request.mode == ShiftMode::Insert;
    // A limit of q - 1 gives q iterations; a quantity of 0 or less gives none.
    const double gap = loopIterations(q - 1);
    if (insert) {
        int remaining = static_cast<int>(gap);
        while (remaining > 0) {
            steps.step();
            const int blocks = std::min(remaining, static_cast<int>(CHUNK_PIECES));
            output.writeZeros(static_cast<std::int64_t>(blocks) * BLOCK_SIZE);
            remaining -= blocks;
        }
    } else {
        source.skip(static_cast<std::int64_t>(gap) * BLOCK_SIZE);
    }
    copyPieces(steps, source, output, loopIterations(insert ? n - k : n - (q + k)));
    steps.step();
}

}  // namespace memokit::memoshift
