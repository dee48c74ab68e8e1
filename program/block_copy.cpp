#include "program/block_copy.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "files/memo_file.h"
#include "program/shift_locations.h"

namespace memokit::memoshift {

namespace {
// Pieces moved per request: big enough to cost little, small enough that
// an abort acts within a few milliseconds.
constexpr double CHUNK_PIECES = 2048;
// Where the file system shares the extents instead of copying bytes, a
// request of any size takes a moment: there the requests double while each
// is shared whole and takes less than REQUEST_TIME, up to a gigabyte, so
// that a 2 GiB copy is a few requests, not two thousand, and an abort acts
// as soon as before. Any other request (bytes copied, into a pipe that a
// reader drains at its own pace) goes back to CHUNK_PIECES.
constexpr double MOST_PIECES = 2048 * 1024;
constexpr auto REQUEST_TIME = std::chrono::milliseconds(4);
constexpr std::int64_t CLONE_ALIGNMENT = 4096;

// Iterations of a counted loop with the given limit: floor(limit) + 1 from
// 0 on, none below 0.
double loopIterations(double limit) { return limit >= 0 ? std::floor(limit) + 1 : 0; }

// Names the read step or the write step of a phase when that side fails.
class PhaseSides final : public TransferSides {
public:
    PhaseSides(RunSteps& steps, int readLocation, int writeLocation)
        : steps_(steps), read_(readLocation), write_(writeLocation) {}
    void readFails() override { steps_.failingAt(read_); }
    void writeFails() override { steps_.failingAt(write_); }

private:
    RunSteps& steps_;
    int read_;
    int write_;
};

// Where the copy stands in the source and in the output, and the zero
// bytes it wrote.
struct CopyOffsets {
    std::int64_t source = 0;
    std::int64_t output = 0;
    std::int64_t zeros = 0;
    std::int64_t done() const { return source + zeros; }
};

// `iterations` times: read a piece from the source and write it out. Once the
// source is exhausted every further iteration reads nothing and makes the same
// empty write, so the first of them stands for them all.
void copyPieces(RunSteps& steps, OpenFile& source, OpenFile& output, CopyOffsets& at, double iterations,
                int readLocation, int writeLocation) {
    PhaseSides sides(steps, readLocation, writeLocation);
    double remaining = iterations;
    double chunk = CHUNK_PIECES;
    while (remaining > 0) {
        steps.step(readLocation);
        double pieces = std::min(remaining, chunk);
        // A request that ends where the source's next 4096 bytes begin lets
        // the next one be shared as a whole, where the file system shares
        // extents; elsewhere it changes nothing.
        const std::int64_t end = at.source + static_cast<std::int64_t>(pieces) * BLOCK_SIZE;
        const double over = static_cast<double>(end % CLONE_ALIGNMENT / BLOCK_SIZE);
        if (pieces == chunk && end % BLOCK_SIZE == 0) pieces -= over;
        const auto wanted = static_cast<std::int64_t>(pieces) * BLOCK_SIZE;
        const std::int64_t sharedBefore = output.bytesShared();
        const auto started = std::chrono::steady_clock::now();
        const std::int64_t copied = source.copyTo(at.source, output, at.output, wanted, &sides);
        const auto took = std::chrono::steady_clock::now() - started;
        // Shared whole: all but the head before the first clone unit.
        const bool shared = copied > 0 && output.bytesShared() - sharedBefore >= copied - CLONE_ALIGNMENT;
        chunk = shared && took < REQUEST_TIME ? std::min(2 * chunk, MOST_PIECES) : CHUNK_PIECES;
        at.source += copied;
        at.output += copied;
        steps.progress(at.done());
        remaining -= pieces;
        if (copied < wanted) {
            const std::int64_t fullPieces = (copied + BLOCK_SIZE - 1) / BLOCK_SIZE;
            if (static_cast<double>(fullPieces) < pieces || remaining > 0) output.setLength(at.output, &sides);
            return;
        }
    }
}

void writeZeroBlocks(RunSteps& steps, OpenFile& output, CopyOffsets& at, double count) {
    PhaseSides sides(steps, LOC_INSERT_ZEROS, LOC_INSERT_ZEROS);
    double remaining = count;
    while (remaining > 0) {
        steps.step(LOC_INSERT_ZEROS);
        const double blocks = std::min(remaining, CHUNK_PIECES);
        const auto bytes = static_cast<std::int64_t>(blocks) * BLOCK_SIZE;
        output.writeZeros(at.output, bytes, &sides);
        at.output += bytes;
        at.zeros += bytes;
        steps.progress(at.done());
        remaining -= blocks;
    }
}
}  // namespace

CopyPlan planCopy(const ShiftRequest& request) {
    const double n = request.blockCount;
    const double k = request.afterBlock;
    const double q = request.quantity;
    CopyPlan plan;
    plan.insert = request.mode == ShiftMode::Insert;
    plan.leading = loopIterations(k);
    plan.gap = loopIterations(q - 1);
    plan.trailing = loopIterations(plan.insert ? n - k : n - (q + k));
    return plan;
}

std::int64_t shiftBlocks(OpenFile& source, OpenFile& output, const ShiftRequest& request, RunSteps& steps) {
    // The output holds exactly what this run writes: no bytes of an earlier
    // NEWMEMO.DBT survive behind the new content.
    steps.step(LOC_EMPTY_OUTPUT);
    output.makeEmpty();
    source.adviseSequentialReading();

    steps.step(LOC_LEADING_LIMIT);
    const CopyPlan plan = planCopy(request);
    CopyOffsets at;
    copyPieces(steps, source, output, at, plan.leading, LOC_LEADING_COPY, LOC_LEADING_WRITE);
    steps.step(LOC_LEADING_END);

    steps.step(LOC_MODE_TEST);
    steps.step(LOC_GAP_LIMIT);
    if (plan.insert) {
        writeZeroBlocks(steps, output, at, plan.gap);
    } else {
        steps.step(LOC_DELETE_BLOCKS);
        PhaseSides sides(steps, LOC_DELETE_BLOCKS, LOC_DELETE_BLOCKS);
        at.source += source.skip(at.source, static_cast<std::int64_t>(plan.gap) * BLOCK_SIZE, &sides);
        steps.progress(at.done());
    }

    steps.step(LOC_TRAILING_LIMIT);
    copyPieces(steps, source, output, at, plan.trailing, LOC_TRAILING_COPY, LOC_TRAILING_WRITE);
    steps.step(LOC_TRAILING_END);
    return at.output;
}

}  // namespace memokit::memoshift
