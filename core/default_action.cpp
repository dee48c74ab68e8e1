/*
 * Restores the signal's default handler, then unblocks it in the calling thread before raising it,
 * because a blocked signal would only stay pending.
 */
#include "core/default_action.h"

#include <pthread.h>
#include <signal.h>

namespace memokit {

void raiseWithDefaultAction(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    if (sigaction(sig, &dfl, nullptr) != 0) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    if (pthread_sigmask(SIG_UNBLOCK, &set, nullptr) != 0) return;
    raise(sig);
    (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace memokit
