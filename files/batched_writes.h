// Many small writes at explicit offsets at little cost. Where the file can
// be mapped, they are stores into a shared mapping of it (MappedWindow):
// only the bytes of each request change, the page cache writes the pages
// back as it does for pwrite, and no system call is made per write. A
// request that the mapping cannot take as a write would (one past the
// file's length, or past the file size limit, where a write fails and a
// store would not; a page that faults) goes on, with all after it, the
// other ways, which tell its failure as a write does; its bytes stored
// before the fault, a prefix, are written once more, the same bytes. The
// mapping is kept from call to call: an engine writes to one open file
// (the block pass keeps one per pass); after a refusal it writes by system
// calls only, after a fault only the request that faulted.
// Otherwise the writes are handed to the
// kernel together through io_uring, as one chain in which each write goes
// in only after the one before went in whole, so that the first one that
// fails or falls short leaves every later one undone, as writes made one
// after the other would. Where io_uring is refused (an old kernel, a
// container whose system call filter refuses it, no memory for the ring),
// each write is one pwrite. Unless the ring is clearly faster per write
// than pwrite (not so on a file system whose buffered writes the kernel
// hands to its worker threads one by one), the first batches tell, and the
// rest go by pwrite: the same writes in the same order, each right after
// its own length check.
// A store never lengthens the file. A write that would end past the file's
// length as it stands just before it (before each pwrite; before each
// submission to the ring) is not made, so that a file another process cut
// short does not grow again; but a cut between that look and the write
// lets the write lengthen the file again up to its end (POSIX has no write
// that refuses to), which the look after the writes tells (cutUnderWrites).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/posix_io.h"
#include "files/mapped_window.h"

namespace memokit {

struct WriteRequest {
    int64_t offset;
    const char* data;
    std::size_t count;
};

class BatchedWrites {
public:
    // Room for this many writes per system call; the ring is made at the
    // first batch.
    static constexpr unsigned DEPTH = 256;
    // Writes each way makes before the faster one is chosen.
    static constexpr std::size_t TRIAL_WRITES = 2 * DEPTH;

    BatchedWrites();
    ~BatchedWrites();
    BatchedWrites(const BatchedWrites&) = delete;
    BatchedWrites& operator=(const BatchedWrites&) = delete;

    struct Outcome {
        std::size_t failed;  // the first request not written in full; requests.size() when all were
        IoResult result;     // that request's: the bytes it got in, and the errno (0 for none)
        bool beyondEnd = false;  // that request was not made: the file no longer reaches its end
        // The file got shorter while the writes before that request were
        // made, and ends where one of them ends: that one landed behind the
        // cut and lengthened it again.
        bool cutUnderWrites = false;
    };
    // The requests in order, on `fd`. A request that a signal interrupts
    // is given up, as OpenFile's writes are.
    Outcome write(int fd, std::span<const WriteRequest> requests);

private:
    struct Ring;
    // How many of the requests, from the first, went in as stores.
    std::size_t storeMapped(int fd, std::span<const WriteRequest> requests);
    Outcome writeBySystemCalls(int fd, std::span<const WriteRequest> requests);
    bool ready();
    Outcome writeOneByOne(int fd, std::span<const WriteRequest> requests, std::size_t from);
    Outcome writeByRing(int fd, std::span<const WriteRequest> requests);

    std::unique_ptr<MappedWindow> window_;
    int windowFd_ = -1;
    bool mapRefused_ = false;  // the file could not be mapped
    bool faulted_ = false;     // the last store faulted
    int64_t sizeLimit_ = -1;   // the file size limit, read at the first store; -1 until then
    std::unique_ptr<Ring> ring_;
    bool refused_ = false;
    // The two ways timed against each other on the first batches: the
    // nanoseconds and the writes of each, until one is chosen.
    struct Trial {
        int64_t nanoseconds = 0;
        std::size_t writes = 0;
    };
    Trial byRing_;
    Trial oneByOne_;
    bool chosen_ = false;
};

}  // namespace memokit
