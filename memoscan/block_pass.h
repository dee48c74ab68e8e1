// memoscan's block loop as an engine of its own, for the dialogue and for
// any other way of running a scan: blocks are read in runs straight from the
// file, cleansed in memory by the one rule, and handed on one by one; of each
// cleansing only the bytes the rule sets are written (the second 26 and the
// fill), the writes of many blocks batched into few system calls, and a
// cleansing that changes no byte is not written at all. What
// the blocks' owner sees (the steps, the failures, the file) is what the
// block-by-block order gives:
// - a block's cleansing is in the file before anything that can wait: the
//   sink calls flushWrites() before a frame or a printer write, an abort
//   calls it before it acts, the pass itself at a failure and at the end;
// - the bytes a cleansing is based on are read after the last such wait
//   (the rest of a run is read again after one; a scan that only shows may
//   be let read on in whole runs instead);
// - a failure at block k, also one found later in a merged write, leaves
//   blocks before k handed over and shown, k and later ones never happened.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/page_buffer.h"
#include "core/steps.h"
#include "files/open_file.h"
#include "memoscan/scan_rules.h"

namespace memokit::memoscan {

class BlockPass;

// One block as the loop hands it on.
class ScannedBlock {
public:
    float number = 0;            // the loop's block number
    std::int64_t offset = 0;     // where its 512 bytes start in the file
    std::uint64_t sequence = 0;  // 0 for the first block of the pass
    bool cleansed = false;       // its cleansing was written: it changed a byte
    int changedBytes = 0;        // bytes of it that the cleansing changed
    std::string_view bytes;      // its 512 bytes as the file now holds them (fewer: a short last block)

    // The display characters, one per byte, mapped when first asked for.
    // Both views stay valid until the sink's runDone() or the end of the pass.
    std::string_view display() const;
    // The file ends inside this block: it is the pass's last.
    bool isShort() const { return bytes.size() < static_cast<std::size_t>(BLOCK_SIZE); }

private:
    friend class BlockPass;
    char* display_ = nullptr;
    mutable bool mapped_ = false;
};

class BlockSink {
public:
    virtual ~BlockSink() = default;
    // The block's steps after its read: showing, printing.
    virtual void block(const ScannedBlock& block, BlockPass& pass) = 0;
    // The blocks handed on so far are about to be read over: copy what is
    // still needed.
    virtual void runDone() = 0;
    // A failure stops the loop at the block with this sequence number: every
    // block before it counts as handed on in full, it and later ones not.
    virtual void stopBefore(std::uint64_t sequence) = 0;
};

class BlockPass {
public:
    BlockPass(OpenFile& memo, RunSteps& steps, BlockSink& sink);

    // Every block number from start, in steps of 1, while not above finish.
    void run(float start, float finish, bool erase);

    // A block the file ends inside is handed on with the bytes it has (and
    // cleansed within them) instead of stopping the pass with code 5, as
    // the dialogue's loop does. For the command line's listing of every byte.
    void allowShortLastBlock() { allowShort_ = true; }

    // A scan that does not erase shows a run's blocks as they were read,
    // also after a wait, as a buffered reader does: for the command line's
    // listing. Without it every block after a wait is read afresh, as the
    // dialogue's loop reads each block when its turn comes.
    void readOnAcrossWaits() { readOn_ = true; }

    // Writes the cleansing of every block handed on so far. The sink calls it
    // before anything that can wait, an abort before it acts; the blocks
    // after are then read afresh (unless readOnAcrossWaits() and not erasing).
    void flushWrites();

    // Bytes read per request: 256 blocks.
    static constexpr std::int64_t RUN_BYTES = 256 * BLOCK_SIZE;

private:
    // One cleansing as the block-by-block order writes it: the second 26 at
    // `markAt`, then the fill up to `end`; one request, since they adjoin.
    struct Cleansing {
        std::uint64_t sequence;
        std::int64_t markAt;
        std::int64_t end;
    };

    bool refill(std::int64_t offset, std::int64_t wanted);
    void writePending();
    [[noreturn]] void failAt(std::uint64_t sequence, int location, int code);

    OpenFile& memo_;
    RunSteps& steps_;
    BlockSink& sink_;

    PageBuffer run_;
    std::vector<char> display_;
    std::int64_t runStart_ = 0;
    std::int64_t runLength_ = 0;
    int runError_ = 0;  // what stopped the run's read short, 0 for the end of the file
    bool runStale_ = false;
    bool erase_ = false;
    bool allowShort_ = false;
    bool readOn_ = false;
    std::int64_t runBytes_ = RUN_BYTES;  // the next run's size
    std::int64_t lastEnd_ = 0;           // end of the last block handed on
    std::vector<Cleansing> pending_;
    std::vector<WriteRequest> requests_;
    BatchedWrites writes_;
};

}  // namespace memokit::memoscan
