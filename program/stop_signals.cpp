#include "program/stop_signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/default_action.h"
#include "core/failure.h"

namespace memokit {

namespace {
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// Sent to the main thread once a stop signal has come, so that a write
// blocked on a full pipe or a stalled terminal returns with EINTR and the
// stop is seen at once. Its handler does nothing; SIGURG is otherwise
// ignored by default, so a stray one harms nothing.
constexpr int KICK_SIGNAL = SIGURG;
constexpr int KICK_AGAIN_MS = 20;

void ignoreKick(int) {}

bool ignoredAtStart(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Nothing of the set-up fails on a working system; if it does, no file was touched yet.
[[noreturn]] void failSetUp() { runTimeFailure(FAIL_INTERNAL); }
}  // namespace

StopSignals::StopSignals() : mainThread_(::pthread_self()) {
    try {
        setUp();
    } catch (...) {
        restore();
        throw;
    }
}

void StopSignals::setUp() {
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : STOP_SIGNALS) {
        if (!ignoredAtStart(signal)) sigaddset(&watched, signal);
    }
    process_.emplace(watched);

    struct sigaction kick {};
    kick.sa_handler = ignoreKick;
    sigemptyset(&kick.sa_mask);
    kick.sa_flags = 0;  // no SA_RESTART: the blocked call must come back
    if (::sigaction(KICK_SIGNAL, &kick, &previousKick_) != 0) failSetUp();
    kickSet_ = true;

    signals_ = FileDescriptor(::signalfd(-1, &process_->watched(), SFD_CLOEXEC));
    if (!signals_.isOpen()) failSetUp();
    wake_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC));
    if (!wake_.isOpen()) failSetUp();
    // std::system_error when no thread can be made (a process limit).
    watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
    settle();
    restore();
}

int StopSignals::settle() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    return pending();
}

// Back as found, as far as it was set up.
void StopSignals::restore() noexcept {
    if (kickSet_) (void)::sigaction(KICK_SIGNAL, &previousKick_, nullptr);
    kickSet_ = false;
    process_.reset();
}

void StopSignals::watch() {
    pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    // Once a stop has come, the main thread is kicked again and again: a
    // call it was about to make when the first kick came must not wait.
    int timeout = -1;
    for (;;) {
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // No kernel memory for the moment: try again soon.
            if (errno == ENOMEM) {
                ::usleep(10000);
                continue;
            }
            // The watcher cannot go on: stop as a hang-up would, rather than
            // leave the signals unseen.
            int expected = 0;
            pending_.compare_exchange_strong(expected, SIGHUP);
            ::pthread_kill(mainThread_, KICK_SIGNAL);
            return;
        }
        if (fds[1].revents != 0) return;
        if (ready == 0) {
            ::pthread_kill(mainThread_, KICK_SIGNAL);
            continue;
        }
        if (fds[0].revents == 0) continue;
        signalfd_siginfo info{};
        const ssize_t got = ::read(signals_.get(), &info, sizeof info);
        if (got != static_cast<ssize_t>(sizeof info)) continue;
        int expected = 0;
        // The first signal decides; later ones change nothing.
        if (pending_.compare_exchange_strong(expected, static_cast<int>(info.ssi_signo))) {
            ::pthread_kill(mainThread_, KICK_SIGNAL);
            timeout = KICK_AGAIN_MS;
        }
    }
}

void StopSignals::dieBy(int signal) {
    raiseWithDefaultAction(signal);
    _exit(128 + signal);  // a signal whose default action does not end the process
}

}  // namespace memokit
