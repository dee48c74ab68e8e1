/*
 * Sets two signals to be ignored process-wide; the earlier dispositions are not kept for
 * restoring.
 */
#include "program/file_signals.h"

#include <csignal>

namespace memokit {

void prepareFileSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace memokit
