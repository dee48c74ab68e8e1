#include "memoscan/block_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/failure.h"
#include "files/byte_position.h"
#include "memoscan/scan_locations.h"

namespace memokit::memoscan {

namespace {
constexpr std::int64_t POSITION_LIMIT = INT32_MAX;  // positions are signed 32-bit
}  // namespace

void mapDisplayBytes(const char* in, char* out, std::size_t count) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(in);
    auto* to = reinterpret_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i)
        to[i] = mapDisplayByte(from[i]);
}

std::string_view ScannedBlock::display() const {
    if (!mapped_) {
        mapDisplayBytes(bytes.data(), display_, bytes.size());
        mapped_ = true;
    }
    return {display_, bytes.size()};
}

BlockPass::BlockPass(OpenFile& memo, RunSteps& steps, BlockSink& sink)
    : memo_(memo), steps_(steps), sink_(sink), run_(RUN_BYTES), display_(RUN_BYTES) {
    std::fill_n(run_.data(), RUN_BYTES, '\0');
    pending_.reserve(RUN_BYTES / BLOCK_SIZE);
    requests_.reserve(RUN_BYTES / BLOCK_SIZE);
}

void BlockPass::run(float start, float finish, bool erase) {
    erase_ = erase;
    memo_.adviseSequentialReading();
    std::uint64_t sequence = 0;
    for (float block = start;; block += 1, ++sequence) {
        steps_.step(LOC_BLOCK_TEST);
        if (block > finish) break;
        steps_.step(LOC_SUSPEND_TRAP);
        steps_.holdAbort();

        const double at = static_cast<double>(block * BLOCK_SIZE);
        // A whole position is its own rounding: no call for the usual block.
        auto offset = static_cast<std::int64_t>(at >= 0 && at <= POSITION_LIMIT ? at : 0);
        if (static_cast<double>(offset) != at && !roundToOffset(at, offset)) {
            failAt(sequence, LOC_SEEK_BLOCK, positionFailureCode(at));
        }
        // The block's bytes: fewer than 512 only where the file ends inside it.
        std::int64_t length = BLOCK_SIZE;
        if (runStale_ || offset < runStart_ || offset + BLOCK_SIZE > runStart_ + runLength_) {
            // The blocks still to come, as far as one request goes.
            const double left = std::floor(static_cast<double>(finish) - block) + 1;
            // After a wait cut the last run short, the next one is as short
            // (a sink that waits at every block reads block by block); runs
            // that end unbroken grow back to the full size.
            const std::int64_t used = lastEnd_ - runStart_;
            runBytes_ = runStale_ ? std::clamp<std::int64_t>(2 * used, BLOCK_SIZE, RUN_BYTES)
                                  : std::min<std::int64_t>(2 * runBytes_, RUN_BYTES);
            const auto wanted = static_cast<std::int64_t>(
                std::clamp(left * BLOCK_SIZE, double{BLOCK_SIZE}, static_cast<double>(runBytes_)));
            if (!refill(offset, wanted)) {
                // A read that fails, or a block the file no longer holds in
                // full: nothing of it is written, nothing is shown.
                if (runError_ != 0) failAt(sequence, LOC_READ_BYTE, OpenFile::readFailureCode(runError_));
                if (!allowShort_ || runLength_ == 0) failAt(sequence, LOC_MAP_BYTE, FAIL_ILLEGAL_ARGUMENT);
                length = runLength_;
            }
        }
        char* bytes = run_.data() + (offset - runStart_);
        BlockCleansing plan = planCleansing(bytes, offset, erase, static_cast<int>(length));
        if (plan.cleanse) {
            applyCleansing(bytes, plan);
            const std::int64_t markAt = offset + plan.markIndex();
            // A block already in its cleansed form is left alone: nothing
            // is written that would not change (a clean file keeps its
            // modification time, and needs no room or permission to write).
            if (plan.changedBytes == 0) {
                plan.cleanse = false;
            } else {
                pending_.push_back({sequence, markAt, offset + length});
            }
            // The position behind the written 26 must hold in 32 bits.
            if (markAt + 1 > POSITION_LIMIT) failAt(sequence, LOC_SEEK_BEHIND_MARK, FAIL_OVERFLOW);
        }

        ScannedBlock scanned;
        scanned.number = block;
        scanned.offset = offset;
        scanned.sequence = sequence;
        scanned.cleansed = plan.cleanse;
        scanned.changedBytes = plan.changedBytes;
        scanned.bytes = std::string_view(bytes, static_cast<std::size_t>(length));
        scanned.display_ = display_.data() + (offset - runStart_);
        lastEnd_ = offset + length;
        steps_.releaseAbort();
        sink_.block(scanned, *this);
    }
    writePending();
}

void BlockPass::flushWrites() {
    writePending();
    // A cleansing always depends on bytes read after the wait; a listing
    // that only shows may read on in whole runs.
    if (erase_ || !readOn_) runStale_ = true;
}

bool BlockPass::refill(std::int64_t offset, std::int64_t wanted) {
    writePending();  // the writes refer to the bytes about to be read over
    sink_.runDone();
    const IoResult read = memo_.readAt(offset, run_.data(), static_cast<std::size_t>(wanted));
    runStart_ = offset;
    runLength_ = static_cast<std::int64_t>(read.done);
    runError_ = read.error;
    runStale_ = false;
    return runLength_ >= BLOCK_SIZE;
}

void BlockPass::writePending() {
    if (pending_.empty()) return;
    // Only the bytes the rule sets: each cleansing's second 26 and fill,
    // never the bytes between two cleansings, which another process may
    // have changed since they were read.
    requests_.clear();
    for (const Cleansing& c : pending_) {
        requests_.push_back(
            {c.markAt, run_.data() + (c.markAt - runStart_), static_cast<std::size_t>(c.end - c.markAt)});
    }
    const BatchedWrites::Outcome outcome = memo_.writeEach(requests_, writes_);
    // (Cut while the last of them were written, all were made.)
    if (outcome.failed < pending_.size() || outcome.cutUnderWrites) {
        const Cleansing cleansing = pending_[std::min(outcome.failed, pending_.size() - 1)];
        pending_.clear();
        // A file cut short since its blocks were read no longer holds the
        // blocks behind the cut: they are not written (the file would grow
        // again), and the scan stops at the first of them as at a block it
        // cannot read.
        if (outcome.beyondEnd) failAt(cleansing.sequence, LOC_MAP_BYTE, FAIL_ILLEGAL_ARGUMENT);
        // The first byte not written tells which of the cleansing's two
        // writes failed: the second 26 or the fill behind it.
        const std::int64_t stop = cleansing.markAt + static_cast<std::int64_t>(outcome.result.done);
        failAt(cleansing.sequence, stop <= cleansing.markAt ? LOC_WRITE_END_MARK : LOC_WRITE_FILL,
               OpenFile::writeFailureCode(outcome.result));
    }
    pending_.clear();
}

void BlockPass::failAt(std::uint64_t sequence, int location, int code) {
    // Whatever came before the failing step is done, as it would have been.
    writePending();
    sink_.stopBefore(sequence);
    steps_.failingAt(location);
    throw FailureStop{code, memo_.path()};
}

}  // namespace memokit::memoscan
