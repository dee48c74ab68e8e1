/*
 * Changes the signal mask and two dispositions for the lifetime of an object, then puts back what
 * was there before. steps_ counts the changes that succeeded, so that restore() undoes just those.
 */
#include "program/process_signals.h"

#include <pthread.h>

#include <cerrno>
#include <system_error>

namespace memokit {

namespace {
void check(int result, const char* what) {
    // The pthread call returns its error number, whereas the others return -1 and set errno.
    if (result != 0) throw std::system_error(result == -1 ? errno : result, std::generic_category(), what);
}
}  // namespace

namespace {
sigset_t dialogueSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH})
        sigaddset(&set, sig);
    return set;
}
}  // namespace

ProcessSignals::ProcessSignals() : ProcessSignals(dialogueSignals()) {}

ProcessSignals::ProcessSignals(const sigset_t& watched) : watched_(watched) {
    try {
        check(pthread_sigmask(SIG_BLOCK, &watched_, &savedMask_), "pthread_sigmask");
        ++steps_;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        check(sigemptyset(&ignore.sa_mask), "sigemptyset");
        check(sigaction(SIGPIPE, &ignore, &savedPipe_), "sigaction");
        ++steps_;
        check(sigaction(SIGXFSZ, &ignore, &savedFileSize_), "sigaction");
        ++steps_;
    } catch (...) {
        // No destructor runs for an object whose constructor threw, so the undoing happens here.
        restore();
        throw;
    }
}

ProcessSignals::~ProcessSignals() { restore(); }

// Back as found, as far as it was set up; a failure here leaves nothing
// better to do.
void ProcessSignals::restore() noexcept {
    // If the second sigaction() fails, steps_ is 2: SIGPIPE and the mask are put back, and
    // SIGXFSZ, which was not changed, is left alone.
    if (steps_ >= 3) (void)sigaction(SIGXFSZ, &savedFileSize_, nullptr);
    if (steps_ >= 2) (void)sigaction(SIGPIPE, &savedPipe_, nullptr);
    if (steps_ >= 1) (void)pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    steps_ = 0;
}

}  // namespace memokit
