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
// The unit in which file systems allocate space for a write into a hole.
constexpr std::int64_t PAGE = 4096;
}  // namespace

void mapDisplayBytes(const char* in, char* out, std::size_t count) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(in);
    auto* to = reinterpret_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i)
        to[i] = mapDisplayByte(from[i]);
}

std::string_view ScannedBlock::display() const {
    if (!mapped_) {
        mapDisplayBytes(bytes.data(), display_, BLOCK_SIZE);
        mapped_ = true;
    }
    return {display_, static_cast<std::size_t>(BLOCK_SIZE)};
}

BlockPass::BlockPass(OpenFile& memo, RunSteps& steps, BlockSink& sink)
    : memo_(memo), steps_(steps), sink_(sink), run_(RUN_BYTES), display_(RUN_BYTES) {
    pending_.reserve(RUN_BYTES / BLOCK_SIZE);
}

void BlockPass::run(float start, float finish, bool erase) {
    erase_ = erase;
    memo_.adviseSequentialReading();
    const bool counting = sink_.countsChanges();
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
                failAt(sequence, LOC_MAP_BYTE, FAIL_ILLEGAL_ARGUMENT);
            }
        }
        char* bytes = run_.data() + (offset - runStart_);
        BlockCleansing plan = planCleansing(bytes, offset, erase);
        if (plan.cleanse) {
            applyCleansing(bytes, plan, counting);
            const std::int64_t markAt = offset + plan.markIndex();
            pending_.push_back({sequence, markAt, offset + BLOCK_SIZE});
            // The position behind the written 26 must hold in 32 bits.
            if (markAt + 1 > POSITION_LIMIT) failAt(sequence, LOC_SEEK_BEHIND_MARK, FAIL_OVERFLOW);
        }

        ScannedBlock scanned;
        scanned.number = block;
        scanned.offset = offset;
        scanned.sequence = sequence;
        scanned.cleansed = plan.cleanse;
        scanned.changedBytes = plan.changedBytes;
        scanned.bytes = std::string_view(bytes, BLOCK_SIZE);
        scanned.display_ = display_.data() + (offset - runStart_);
        lastEnd_ = offset + BLOCK_SIZE;
        steps_.releaseAbort();
        sink_.block(scanned, *this);
    }
    writePending();
}

void BlockPass::flushWrites() {
    writePending();
    runStale_ = true;
}

bool BlockPass::refill(std::int64_t offset, std::int64_t wanted) {
    writePending();  // the writes refer to the bytes about to be read over
    sink_.runDone();
    const IoResult read = memo_.readAt(offset, run_.data(), static_cast<std::size_t>(wanted));
    runStart_ = offset;
    runLength_ = static_cast<std::int64_t>(read.done);
    runError_ = read.error;
    runStale_ = false;
    runSolid_ = erase_ && runLength_ > 0 && holdsData(runStart_, runStart_ + runLength_);
    return runLength_ >= BLOCK_SIZE;
}

bool BlockPass::holdsData(std::int64_t from, std::int64_t to) {
    // The pass's own writes only ever fill holes: a stretch found to hold
    // data still does, and one question covers a file without holes.
    if (from < dataFrom_ || to > dataTo_) {
        dataFrom_ = from;
        dataTo_ = memo_.dataEnd(from);
    }
    return to <= dataTo_;
}

void BlockPass::writePending() {
    std::size_t first = 0;
    while (first < pending_.size()) {
        // Cleansings go out together as one request, the bytes between them
        // written back as they were read (after the last wait, so as they
        // stand).
        std::size_t last = first;
        while (last + 1 < pending_.size() && mergeable(pending_[last], pending_[last + 1]))
            ++last;
        const std::int64_t from = pending_[first].markAt;
        const std::int64_t to = pending_[last].end;
        const IoResult written =
            memo_.writeAt(from, run_.data() + (from - runStart_), static_cast<std::size_t>(to - from));
        if (written.done < static_cast<std::size_t>(to - from)) {
            // The first byte not written tells whose write failed, and which
            // of its two: the second 26 or the fill behind it.
            const std::int64_t stop = from + static_cast<std::int64_t>(written.done);
            std::size_t failed = first;
            while (pending_[failed].end <= stop)
                ++failed;
            const Cleansing cleansing = pending_[failed];
            pending_.clear();
            failAt(cleansing.sequence, stop <= cleansing.markAt ? LOC_WRITE_END_MARK : LOC_WRITE_FILL,
                   OpenFile::writeFailureCode(written));
        }
        first = last + 1;
    }
    pending_.clear();
}

// Whether two cleansings may share one request. Rewriting the bytes
// between them must take no space that their own writes do not take, so
// that a file system that fills up stops the merged request at the byte
// where the block-by-block writes would stop: anywhere in a run without
// holes, elsewhere only where the bytes between lie in pages that the two
// writes touch anyway.
bool BlockPass::mergeable(const Cleansing& before, const Cleansing& after) const {
    if (after.markAt < before.end) return false;
    if (after.sequence == before.sequence + 1 && after.end - BLOCK_SIZE == before.end) return true;
    return runSolid_ || after.markAt / PAGE - (before.end - 1) / PAGE <= 1;
}

void BlockPass::failAt(std::uint64_t sequence, int location, int code) {
    // Whatever came before the failing step is done, as it would have been.
    writePending();
    sink_.stopBefore(sequence);
    steps_.failingAt(location);
    throw FailureStop{code, memo_.path()};
}

}  // namespace memokit::memoscan
