// The process's signal set-up for one run, undone when the run ends: the
// signals a watcher takes are blocked in every thread, and
// SIGPIPE and SIGXFSZ are ignored so that a printer reader that went away,
// or a write past the file size limit, comes back as a failed write (24 or
// 61) instead of killing the process.
#pragma once

#include <signal.h>

namespace memokit {

class ProcessSignals {
public:
    // Before any thread starts, so that the watcher alone takes the signals.
    // The dialogue's set: Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, Ctrl-Z, resizes.
    ProcessSignals();
    // Any other set. Throws std::system_error, with nothing left changed.
    explicit ProcessSignals(const sigset_t& watched);
    ~ProcessSignals();
    ProcessSignals(const ProcessSignals&) = delete;
    ProcessSignals& operator=(const ProcessSignals&) = delete;

    // What the watcher takes.
    const sigset_t& watched() const { return watched_; }

private:
    void restore() noexcept;

    sigset_t watched_{};
    sigset_t savedMask_{};
    struct sigaction savedPipe_ {};
    struct sigaction savedFileSize_ {};
    int steps_ = 0;  // how much of the set-up is done, for restore()
};

}  // namespace memokit
