#include "terminal/keyboard_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace memokit {

namespace {
// Long enough for a whole sequence over a slow link, short enough that a
// lone Esc feels immediate.
constexpr int ESCAPE_WAIT_MS = 100;

}  // namespace

KeyboardWatcher::KeyboardWatcher(int fd, int eraseChar, AbortKeyTrap& trap, const sigset_t& signals, Hooks hooks)
    : fd_(fd),
      trap_(trap),
      hooks_(std::move(hooks)),
      decoder_(eraseChar),
      wakeFd_(eventfd(0, EFD_CLOEXEC)),
      signalFd_(signalfd(-1, &signals, SFD_CLOEXEC)) {
    // Keys already waiting belong to the first instant of the run.
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && readAvailable()) {
    }
    thread_ = std::thread([this] { run(); });
}

KeyboardWatcher::~KeyboardWatcher() { stop(); }

void KeyboardWatcher::stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    (void)!write(wakeFd_.get(), &one, sizeof one);
    thread_.join();
}

void KeyboardWatcher::deliver(const std::vector<Key>& keys) {
    std::lock_guard lock(mutex_);
    for (const Key& key : keys) {
        if (key.kind == KeyKind::F1 && trap_.takesPresses()) {
            trap_.press();  // taken: no answer line ever sees it
        } else {
            keys_.push_back(key);
        }
    }
    ready_.notify_all();
}

bool KeyboardWatcher::readAvailable() {
    std::uint8_t buf[256];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
        deliver(decoder_.feed(buf, static_cast<std::size_t>(n)));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

void KeyboardWatcher::run() {
    for (;;) {
        pollfd fds[3] = {{fd_, POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}, {signalFd_.get(), POLLIN, 0}};
        const int timeout = decoder_.pending() ? ESCAPE_WAIT_MS : -1;
        const int n = poll(fds, 3, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (n == 0) {
            deliver(decoder_.expire());
            continue;
        }
        if (fds[1].revents) return;
        if (fds[2].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalFd_.get(), &info, sizeof info) == sizeof info) {
                const int sig = static_cast<int>(info.ssi_signo);
                if (sig == SIGTSTP) {
                    if (hooks_.stop) hooks_.stop();
                } else if (hooks_.terminate) {
                    hooks_.terminate(sig);
                }
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!readAvailable()) {
                // The terminal is gone: end as a hang-up would.
                if (hooks_.terminate) hooks_.terminate(SIGHUP);
                return;
            }
        }
    }
}

std::optional<Key> KeyboardWatcher::waitKey(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !keys_.empty(); })) return std::nullopt;
    Key key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace memokit
