#include "terminal/keyboard_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>

namespace memokit {

namespace {
// Long enough for a whole sequence over a slow link, short enough that a
// lone Esc feels immediate.
constexpr int ESCAPE_WAIT_MS = 100;

FileDescriptor checked(int fd, const char* what) {
    if (fd < 0) throw std::system_error(errno, std::generic_category(), what);
    return FileDescriptor(fd);
}

}  // namespace

KeyboardWatcher::KeyboardWatcher(int fd, int eraseChar, AbortKeyTrap& trap, const sigset_t& signals, Hooks hooks)
    : fd_(fd),
      trap_(trap),
      hooks_(std::move(hooks)),
      decoder_(eraseChar),
      wakeFd_(checked(eventfd(0, EFD_CLOEXEC), "eventfd")),
      signalFd_(checked(signalfd(-1, &signals, SFD_CLOEXEC), "signalfd")) {
    // Keys already waiting belong to the first instant of the run.
    while (readAvailable() == ReadResult::Keys) {
    }
    thread_ = std::thread([this] { run(); });
}

KeyboardWatcher::~KeyboardWatcher() { stop(); }

void KeyboardWatcher::stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // An eventfd write fails only when its counter would overflow: the
    // thread is woken then all the same.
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

KeyboardWatcher::ReadResult KeyboardWatcher::readAvailable() {
    std::uint8_t buf[256];
    for (;;) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) {
            deliver(decoder_.feed(buf, static_cast<std::size_t>(n)));
            return ReadResult::Keys;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN: nothing there (the descriptor never blocks); 0 or EIO: hang-up.
        return n < 0 && errno == EAGAIN ? ReadResult::Nothing : ReadResult::HungUp;
    }
}

void KeyboardWatcher::run() {
    for (;;) {
        pollfd fds[3] = {{fd_, POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}, {signalFd_.get(), POLLIN, 0}};
        const int timeout = decoder_.pending() ? ESCAPE_WAIT_MS : -1;
        const int n = poll(fds, 3, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            // No kernel memory for the moment: try again soon.
            if (errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // The watcher cannot go on: end as a hang-up would, rather than
            // leave the keys and the signals unread.
            if (hooks_.terminate) hooks_.terminate(SIGHUP);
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
                } else if (sig == SIGWINCH) {
                    if (hooks_.resize) hooks_.resize();
                } else if (hooks_.terminate) {
                    hooks_.terminate(sig);
                }
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ReadResult result = readAvailable();
            // POLLHUP with nothing to read would wake this poll for ever.
            if (result == ReadResult::HungUp ||
                (result == ReadResult::Nothing && (fds[0].revents & (POLLHUP | POLLERR)))) {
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
