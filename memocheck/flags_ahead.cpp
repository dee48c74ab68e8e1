#include "memocheck/flags_ahead.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "files/mapped_window.h"
#include "files/memo_file.h"
#include "memocheck/block_map.h"

namespace memokit::memocheck {

namespace {

// Blocks worked out between two looks at the check's progress.
constexpr int64_t STEP = 512;
// worked_ once the thread gave up: a change of its value wakes a waiting check.
constexpr int64_t GAVE_UP = -1;
// resumeAt_ and wantedAt_ when no one waits. They and the counters are read
// and written in one order for both threads (sequentially consistent): a
// waiter that has said how far it waits for, or the progress it waits for,
// is seen by the other.
constexpr int64_t NOT_WAITING = INT64_MAX;

}  // namespace

FlagsAhead::FlagsAhead(const OpenFile& memo, int64_t first, int64_t end, int64_t ring)
    : memo_(memo), first_(first), end_(end), worked_(first), done_(first) {
    if (end <= first) return;
    ring_.resize(static_cast<std::size_t>(std::min(std::max(ring, 4 * MOST_ASKED), end - first)));
    try {
        thread_.emplace([this](std::stop_token stop) {
            // Nothing may leave the thread: a failure (the file's length not
            // to be had, no memory) is the thread giving up, and the check's
            // own reads then meet it.
            try {
                run(stop);
            } catch (...) {
                worked_.store(GAVE_UP);
                worked_.notify_all();
            }
        });
    } catch (const std::system_error&) {
        worked_.store(GAVE_UP);  // no thread to spare: the check works them out
    }
}

FlagsAhead::~FlagsAhead() {
    if (!thread_) return;
    thread_->request_stop();
    done_.store(INT64_MAX);
    done_.notify_all();
    // The thread is joined when thread_ goes.
}

void FlagsAhead::run(const std::stop_token& stop) {
    MappedWindow window = memo_.window(MappedWindow::Access::Read);
    const auto size = static_cast<int64_t>(ring_.size());
    const auto giveUp = [this] {
        worked_.store(GAVE_UP, std::memory_order_release);
        worked_.notify_all();
    };
    // The blocks just before the first, which a doubled run looks back at,
    // as the check leaves the scanner there.
    BlockScanner scanner;
    const int64_t primed = std::max<int64_t>(0, first_ - MAX_DOUBLE);
    if (primed < first_) {
        if (!window.cover(primed * BLOCK_SIZE, static_cast<std::size_t>((first_ - primed) * BLOCK_SIZE))) return giveUp();
        for (int64_t b = primed; b < first_; ++b)
            (void)scanner.scan(std::string_view(window.at(b * BLOCK_SIZE), BLOCK_SIZE), static_cast<uint64_t>(b), 0, true);
        if (window.faultedAt() >= 0) return giveUp();
    }
    int64_t block = first_;
    int64_t hole = -1;  // the next hole, as last asked (a byte offset)
    while (block < end_) {
        int64_t count = std::min(STEP, end_ - block);
        // Room in the ring: the check has passed the blocks these take the
        // place of. Once it is full, on when half of it is free again: a
        // thread woken at every step costs more than the step.
        if (block + count - done_.load() > size) {
            const int64_t resume = block + count - size / 2;
            resumeAt_.store(resume);
            for (int64_t passed = done_.load(); passed < resume; passed = done_.load())
                done_.wait(passed);
            resumeAt_.store(NOT_WAITING);
        }
        if (stop.stop_requested()) return;
        const int64_t offset = block * BLOCK_SIZE;
        bool zeros = false;
        if (offset >= hole) {
            // A hole reads as zero blocks.
            const int64_t data = memo_.dataStart(offset);
            if (data >= offset + BLOCK_SIZE) {
                count = std::min(count, (data - offset) / BLOCK_SIZE);
                zeros = true;
            } else {
                hole = memo_.dataEnd(offset);
                if (hole <= offset) hole = INT64_MAX;  // none known
            }
        }
        if (zeros) {
            // What scanning each would give, at once (a zero block is never
            // a doubled one, whatever came before).
            static const ScannedBlock ZERO_SCANNED = BlockScanner().scan(std::string(BLOCK_SIZE, '\0'), 0, 0, false);
            for (int64_t i = 0; i < count; ++i)
                ring_[static_cast<std::size_t>((block + i) % size)] = ZERO_SCANNED;
            scanner.tookZeroBlocks(static_cast<uint64_t>(block), static_cast<uint64_t>(count));
        } else {
            // Up to the next hole (a block that a hole starts inside is mapped whole).
            count = std::clamp<int64_t>((hole - offset) / BLOCK_SIZE, 1, count);
            if (!window.cover(offset, static_cast<std::size_t>(count * BLOCK_SIZE))) return giveUp();
            for (int64_t i = 0; i < count; ++i) {
                const std::string_view bytes(window.at(offset + i * BLOCK_SIZE), BLOCK_SIZE);
                ring_[static_cast<std::size_t>((block + i) % size)] = scanner.scan(
                    bytes, static_cast<uint64_t>(block + i), static_cast<std::size_t>(i), i + MAX_DOUBLE >= count);
            }
            // A page the file no longer holds: the check finds the cut itself.
            if (window.faultedAt() >= 0) return giveUp();
        }
        block += count;
        worked_.store(block);
        if (block >= wantedAt_.load()) worked_.notify_all();
    }
}

const ScannedBlock* FlagsAhead::scanned(int64_t from, int64_t count) {
    if (ring_.empty() || count <= 0 || count > MOST_ASKED || from < first_ || from + count > end_) return nullptr;
    const auto size = static_cast<int64_t>(ring_.size());
    if (from % size + count > size) return nullptr;  // across the ring's end
    int64_t worked = worked_.load(std::memory_order_acquire);
    if (worked < from + count && worked != GAVE_UP) {
        // Once waiting, on when the thread is well ahead again (it is,
        // before its ring is full).
        const int64_t resume = std::min(end_, from + count + size / 4);
        wantedAt_.store(resume);
        for (worked = worked_.load(); worked < resume && worked != GAVE_UP; worked = worked_.load())
            worked_.wait(worked);
        wantedAt_.store(NOT_WAITING);
    }
    if (worked == GAVE_UP) return nullptr;
    return ring_.data() + from % size;
}

void FlagsAhead::done(int64_t block) {
    if (ring_.empty() || block <= done_.load(std::memory_order_relaxed)) return;
    done_.store(block);
    // Only a thread that waits for this far is woken: each wake costs more than a step.
    if (block >= resumeAt_.load()) done_.notify_all();
}

}  // namespace memokit::memocheck
