// A memo file's blocks scanned (BlockScanner: their flags and doubled runs)
// on a thread of its own ahead of the check, which meanwhile reads the
// table's records and then takes each block's result as it comes to it:
// the pass over the bytes, most of the check's time, runs beside the rest.
//
// From a given block on, through a mapped window of the thread's own, into
// a ring of RING blocks that it refills as the check moves on; holes of the
// file are zero blocks, as a read gives them. Where the file cannot be
// mapped, a page of it faults (the file was cut) or no thread can be
// started, it gives up, and the check scans the blocks itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "files/open_file.h"
#include "memocheck/memo_analysis.h"

namespace memokit::memocheck {

class FlagsAhead {
public:
    static constexpr int64_t RING = int64_t{1} << 20;  // blocks: 512 MiB of file ahead at the most
    // At most this many blocks are asked for at once.
    static constexpr int64_t MOST_ASKED = 8192;

    // The whole blocks [first, end) of `memo`, which must outlive this;
    // `ring` blocks ahead at the most (at least 4 * MOST_ASKED).
    FlagsAhead(const OpenFile& memo, int64_t first, int64_t end, int64_t ring = RING);
    ~FlagsAhead();
    FlagsAhead(const FlagsAhead&) = delete;
    FlagsAhead& operator=(const FlagsAhead&) = delete;

    // Blocks [from, from + count) scanned, waiting for them; null where the
    // thread gave up or does not cover them (the caller then scans them
    // itself). `count` at most MOST_ASKED. They stay until done() passes them.
    const ScannedBlock* scanned(int64_t from, int64_t count);
    // The blocks before `block` are not asked for any more.
    void done(int64_t block);

private:
    void run(const std::stop_token& stop);

    const OpenFile& memo_;
    int64_t first_;
    int64_t end_;
    std::vector<ScannedBlock> ring_;
    std::atomic<int64_t> worked_;         // the blocks before it are in the ring
    std::atomic<int64_t> done_;           // the blocks before it are no longer asked for
    std::atomic<int64_t> resumeAt_{INT64_MAX};  // the thread waits for done_ to pass this
    std::atomic<int64_t> wantedAt_{INT64_MAX};  // the check waits for worked_ to pass this
    std::optional<std::jthread> thread_;  // last: it starts when the rest is there
};

}  // namespace memokit::memocheck
