#include "program/process_signals.h"

#include <pthread.h>

#include <cerrno>
#include <system_error>

namespace memokit {

namespace {
void check(int result, const char* what) {
    if (result != 0) throw std::system_error(result == -1 ? errno : result, std::generic_category(), what);
}
}  // namespace

ProcessSignals::ProcessSignals() {
    sigemptyset(&watched_);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH})
        sigaddset(&watched_, sig);
    check(pthread_sigmask(SIG_BLOCK, &watched_, &savedMask_), "pthread_sigmask");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    check(sigemptyset(&ignore.sa_mask), "sigemptyset");
    check(sigaction(SIGPIPE, &ignore, &savedPipe_), "sigaction");
    check(sigaction(SIGXFSZ, &ignore, &savedFileSize_), "sigaction");
}

ProcessSignals::~ProcessSignals() {
    // Back as found; a failure here leaves nothing better to do.
    (void)sigaction(SIGXFSZ, &savedFileSize_, nullptr);
    (void)sigaction(SIGPIPE, &savedPipe_, nullptr);
    (void)pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
}

}  // namespace memokit
