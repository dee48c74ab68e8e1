// How an engine's run (the block pass, the block copy) meets the mode that
// runs it, the dialogue or the command line: the steps as they begin, the
// step a failure stops at, the stretches an abort waits for, and how far the
// work has come.
#pragma once

#include <cstdint>

namespace memokit {

class RunSteps {
public:
    virtual ~RunSteps() = default;
    // The start of a step with this location number; an abort (F1, a stop
    // signal) may act here.
    virtual void step(int location) = 0;
    // The step at which a failure stops the run; no abort acts here.
    virtual void failingAt(int location) = 0;
    // Between these an abort waits: what runs between them always ends.
    virtual void holdAbort() {}
    virtual void releaseAbort() {}
    // Bytes of the work done so far, for a progress bar.
    virtual void progress(std::int64_t done) { (void)done; }
};

}  // namespace memokit
