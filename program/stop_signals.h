// Ctrl-C, SIGTERM and SIGHUP in the command-line mode: taken by a watcher
// thread and only noted, so that the work stops at its next boundary (a
// block, a piece of a copy), cleans up, and then dies by the same signal,
// as the shell expects (status 128 + n). A signal that was ignored when the
// program started (nohup, a background job) stays ignored. SIGXFSZ and
// SIGPIPE are ignored meanwhile, so a write past the file size limit comes
// back short (a full disk, 61) and a reader gone comes back as EPIPE.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <optional>
#include <thread>

#include "core/file_descriptor.h"
#include "program/process_signals.h"

namespace memokit {

// Thrown at a boundary when a stop signal has come; the runner unwinds
// (temporary files removed, the progress bar erased) and then dies by it.
struct SignalStop {
    int signal;
};

class StopSignals {
public:
    // Must be made on the main thread before any other thread starts.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that came, or 0. One relaxed load: cheap at every block.
    int pending() const { return pending_.load(std::memory_order_relaxed); }
    // At a boundary: throws SignalStop when a signal has come.
    void check() const {
        if (const int signal = pending()) throw SignalStop{signal};
    }

    // Ends the watching, at the work's end: the signal that came, or 0.
    // One that comes after it is left to its default action, which acts
    // once the signals are unblocked again (at destruction).
    int settle();

    // Ends the process by the signal with its default action.
    [[noreturn]] static void dieBy(int signal);

private:
    void setUp();
    void restore() noexcept;
    void watch();

    std::optional<ProcessSignals> process_;  // the stop signals blocked, SIGPIPE and SIGXFSZ ignored
    struct sigaction previousKick_ {};
    FileDescriptor signals_;
    FileDescriptor wake_;
    pthread_t mainThread_;
    bool kickSet_ = false;
    std::atomic<int> pending_{0};
    std::thread watcher_;
};

}  // namespace memokit
