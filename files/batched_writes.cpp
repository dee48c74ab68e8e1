#include "files/batched_writes.h"

#include <liburing.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>

namespace memokit {

namespace {
// How many of the requests from `from` on end within the file's length as
// it stands now (put in `length`); -1 (errno set) when the length cannot be
// had. The length comes from a seek to the end, several times cheaper than
// fstat; the writes name their offsets, so the moved file pointer serves
// nobody.
std::ptrdiff_t withinLength(int fd, std::span<const WriteRequest> requests, std::size_t from, std::size_t most,
                            off_t& length) {
    length = ::lseek(fd, 0, SEEK_END);
    if (length < 0) return -1;
    std::size_t count = 0;
    while (count < most && from + count < requests.size() &&
           requests[from + count].offset + static_cast<int64_t>(requests[from + count].count) <= length)
        ++count;
    return static_cast<std::ptrdiff_t>(count);
}

// Whether one of the requests [from, to), written since the length was
// last asked, ends where the file now ends: a write behind a cut lengthens
// the file to its own end. A file shorter than before that ends elsewhere
// was only cut, after those writes.
bool oneEndsAt(std::span<const WriteRequest> requests, std::size_t from, std::size_t to, off_t length) {
    for (std::size_t i = from; i < to; ++i) {
        if (requests[i].offset + static_cast<int64_t>(requests[i].count) == length) return true;
    }
    return false;
}
}  // namespace

struct BatchedWrites::Ring {
    io_uring ring{};
};

BatchedWrites::BatchedWrites() = default;

BatchedWrites::~BatchedWrites() {
    if (ring_) io_uring_queue_exit(&ring_->ring);
}

bool BatchedWrites::ready() {
    if (ring_) return true;
    if (refused_) return false;
    auto ring = std::make_unique<Ring>();
    if (io_uring_queue_init(DEPTH, &ring->ring, 0) != 0) {
        refused_ = true;
        return false;
    }
    ring_ = std::move(ring);
    return true;
}

BatchedWrites::Outcome BatchedWrites::writeOneByOne(int fd, std::span<const WriteRequest> requests, std::size_t from) {
    // Each write right after its own length check: the narrowest gap for a
    // cut to fall into that POSIX leaves (no write refuses to lengthen a
    // file). The check after it tells whether one fell there.
    off_t checked = -1;
    for (std::size_t i = from; i <= requests.size(); ++i) {
        off_t length = 0;
        const std::ptrdiff_t fits = withinLength(fd, requests, i, 1, length);
        if (fits < 0) return {i, {0, errno}};
        if (length < checked && oneEndsAt(requests, i - 1, i, length)) return {i, {}, true, true};
        if (i == requests.size()) break;
        if (fits == 0) return {i, {}, true};
        checked = length;
        const WriteRequest& r = requests[i];
        const IoResult written = writeFully(fd, r.data, r.count, r.offset, OnInterrupt::GiveUp);
        if (written.done < r.count) return {i, written};
    }
    return {requests.size(), {}};
}

std::size_t BatchedWrites::storeMapped(int fd, std::span<const WriteRequest> requests) {
    if (mapRefused_ || requests.empty()) return 0;
    if (!window_ || windowFd_ != fd) {
        window_ = std::make_unique<MappedWindow>(fd, MappedWindow::Access::ReadWrite);
        windowFd_ = fd;
    }
    if (sizeLimit_ < 0) {
        rlimit limit{};
        sizeLimit_ = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? static_cast<int64_t>(limit.rlim_cur)
                         : INT64_MAX;
    }
    const off_t length = ::lseek(fd, 0, SEEK_END);
    if (length < 0) return 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const WriteRequest& r = requests[i];
        const int64_t end = r.offset + static_cast<int64_t>(r.count);
        if (end > length || end > sizeLimit_ || r.count > MappedWindow::SIZE / 2) return i;
        if (!window_->cover(r.offset, r.count)) {
            // Refused: the rest of the pass goes by system calls.
            window_.reset();
            mapRefused_ = true;
            return i;
        }
        if (!window_->store(r.offset, r.data, r.count)) {
            // Faulted (the file cut, a page not to be had): this request
            // goes by a write, which tells why, and the next ones into a
            // window mapped afresh, where no store can lengthen the file.
            window_.reset();
            faulted_ = true;
            return i;
        }
    }
    return requests.size();
}

BatchedWrites::Outcome BatchedWrites::write(int fd, std::span<const WriteRequest> requests) {
    std::size_t stored = 0;
    for (;;) {
        faulted_ = false;
        stored += storeMapped(fd, requests.subspan(stored));
        if (stored == requests.size()) return {stored, {}};
        if (!faulted_) break;
        Outcome faulted = writeOneByOne(fd, requests.subspan(stored, 1), 0);
        faulted.failed += stored;
        if (faulted.failed == stored) return faulted;
        ++stored;
    }
    Outcome outcome = writeBySystemCalls(fd, requests.subspan(stored));
    outcome.failed += stored;
    return outcome;
}

BatchedWrites::Outcome BatchedWrites::writeBySystemCalls(int fd, std::span<const WriteRequest> requests) {
    if (!ready()) return writeOneByOne(fd, requests, 0);
    if (chosen_) return writeByRing(fd, requests);
    // Until each way has made enough writes to tell, the batches take
    // turns; then the one that took less per write stays.
    Trial& trial = byRing_.writes <= oneByOne_.writes ? byRing_ : oneByOne_;
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = &trial == &byRing_ ? writeByRing(fd, requests) : writeOneByOne(fd, requests, 0);
    trial.nanoseconds +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    trial.writes += outcome.failed;
    if (byRing_.writes >= TRIAL_WRITES && oneByOne_.writes >= TRIAL_WRITES) {
        chosen_ = true;
        // Compared per write: ring time x plain writes against plain time x
        // ring writes. The ring stays only where it is clearly faster (by a
        // fifth): one by one, each write follows its own length check,
        // which leaves a cut by another program the narrowest gap.
        if (5 * byRing_.nanoseconds * static_cast<int64_t>(oneByOne_.writes) >
                4 * oneByOne_.nanoseconds * static_cast<int64_t>(byRing_.writes) &&
            ring_) {
            io_uring_queue_exit(&ring_->ring);
            ring_.reset();
            refused_ = true;
        }
    }
    return outcome;
}

BatchedWrites::Outcome BatchedWrites::writeByRing(int fd, std::span<const WriteRequest> requests) {
    if (!ready()) return writeOneByOne(fd, requests, 0);
    io_uring& ring = ring_->ring;
    std::size_t next = 0;
    off_t checked = -1;
    std::size_t batch = 0;  // the first request of the batch before
    for (;;) {
        // Shorter than before the batch and ending where one of its writes
        // ends: cut while it was written, and that write lengthened the
        // file again.
        off_t length = 0;
        const std::ptrdiff_t fits = withinLength(fd, requests, next, DEPTH, length);
        if (fits < 0) return {next, {0, errno}};
        if (length < checked && oneEndsAt(requests, batch, next, length)) return {next, {}, true, true};
        if (next == requests.size()) break;
        if (fits == 0) return {next, {}, true};
        checked = length;
        batch = next;
        const auto count = static_cast<std::size_t>(fits);
        for (std::size_t i = 0; i < count; ++i) {
            const WriteRequest& r = requests[next + i];
            io_uring_sqe* sqe = io_uring_get_sqe(&ring);
            io_uring_prep_write(sqe, fd, r.data, static_cast<unsigned>(r.count), static_cast<__u64>(r.offset));
            sqe->user_data = i;
            if (i + 1 < count) sqe->flags |= IOSQE_IO_LINK;
        }
        int submitted = io_uring_submit(&ring);
        while (submitted == -EINTR)
            submitted = io_uring_submit(&ring);
        const std::size_t taken = submitted < 0 ? 0 : static_cast<std::size_t>(submitted);
        // Every completion is reaped, the cancelled ones too; the first
        // request that did not go in whole is where the chain broke.
        std::size_t broken = count;
        int brokenResult = 0;
        std::size_t seen = 0;
        while (seen < taken) {
            io_uring_cqe* cqe = nullptr;
            const int waited = io_uring_wait_cqe(&ring, &cqe);
            if (waited == -EINTR) continue;  // the writes are under way: wait them out
            if (waited < 0) break;
            const auto index = static_cast<std::size_t>(cqe->user_data);
            const int res = cqe->res;
            io_uring_cqe_seen(&ring, cqe);
            ++seen;
            if (index < broken && (res < 0 || static_cast<std::size_t>(res) < requests[next + index].count)) {
                broken = index;
                brokenResult = res;
            }
        }
        if (taken < count || seen < taken) {
            // The ring took nothing more, or fewer requests than it was
            // given (the rest would stay queued in it), or lost completions:
            // it goes, and the batch is written one by one from its first
            // request on (a write made twice leaves the same bytes).
            io_uring_queue_exit(&ring);
            ring_.reset();
            refused_ = true;
            return writeOneByOne(fd, requests, next);
        }
        if (broken == count) {
            next += count;
            continue;
        }
        // The broken request goes on as a plain write would: after a short
        // write, the rest once more (which tells the reason); a cancelled or
        // interrupted one, whole.
        const WriteRequest& r = requests[next + broken];
        const std::size_t done = brokenResult > 0 ? static_cast<std::size_t>(brokenResult) : 0;
        if (brokenResult < 0 && brokenResult != -ECANCELED && brokenResult != -EINTR && brokenResult != -EAGAIN) {
            return {next + broken, {0, -brokenResult}};
        }
        const IoResult rest =
            writeFully(fd, r.data + done, r.count - done, r.offset + static_cast<int64_t>(done), OnInterrupt::GiveUp);
        if (done + rest.done < r.count) return {next + broken, {done + rest.done, rest.error}};
        next += broken + 1;
    }
    return {requests.size(), {}};
}

}  // namespace memokit
