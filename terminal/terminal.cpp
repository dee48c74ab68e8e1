#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

namespace memokit {

namespace {
// How long a stalled write sleeps before it looks whether it was cancelled.
constexpr int CANCEL_CHECK_MS = 10;
// How long the signal paths offer the reset sequence to a terminal with no room.
constexpr int SIGNAL_PATH_WRITE_MS = 30;

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// The terminal device behind `fd`: through /dev/tty, fstat sees /dev/tty
// itself, TIOCGDEV the terminal it stands for.
bool terminalDevice(int fd, unsigned long long& device) {
    unsigned int number = 0;
    if (::ioctl(fd, TIOCGDEV, &number) == 0) {
        device = number;
        return true;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    device = info.st_rdev;
    return true;
}

// A description of the terminal on `fd` that is the program's own. /dev/tty
// first: it is open to every user, also after a change of user ID; then the
// terminal's own name.
FileDescriptor openOwnDescription(int fd) {
    struct stat target {};
    if (::fstat(fd, &target) != 0) fail("fstat of the terminal");
    if (!S_ISCHR(target.st_mode) || !::isatty(fd)) {
        errno = ENOTTY;
        fail("the terminal");
    }
    unsigned long long wanted = 0;
    if (!terminalDevice(fd, wanted)) fail("the terminal");
    char name[256];
    std::string candidates[3] = {"/dev/tty", "", "/proc/self/fd/" + std::to_string(fd)};
    if (::ttyname_r(fd, name, sizeof name) == 0) candidates[1] = name;
    int error = ENOTTY;
    for (const std::string& path : candidates) {
        if (path.empty()) continue;
        FileDescriptor own(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!own.isOpen()) {
            error = errno;
            continue;
        }
        unsigned long long device = 0;
        if (terminalDevice(own.get(), device) && device == wanted) return own;
    }
    errno = error;
    fail("open of the terminal");
}

bool sameTerminal(int a, int b) {
    unsigned long long da = 0;
    unsigned long long db = 0;
    return terminalDevice(a, da) && terminalDevice(b, db) && da == db;
}

// The last resort of every road out: an exception nobody catches, in any
// thread, must not leave the terminal raw.
std::atomic<Terminal*> rawTerminal{nullptr};
std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void restoreThenTerminate() {
    if (Terminal* terminal = rawTerminal.exchange(nullptr)) terminal->restore(1, 1, false);
    if (previousTerminate) previousTerminate();
    std::abort();
}
}  // namespace

Terminal::Terminal(int inputFd, int outputFd) {
    in_ = openOwnDescription(inputFd);
    if (sameTerminal(inputFd, outputFd)) {
        out_ = in_.get();
    } else {
        outOwn_ = openOwnDescription(outputFd);
        out_ = outOwn_.get();
    }
    if (::tcgetattr(in_.get(), &saved_) != 0) fail("tcgetattr");
    if (!enterRaw()) fail("tcsetattr");
    rawTerminal.store(this);
    previousTerminate = std::set_terminate(restoreThenTerminate);
}

Terminal::~Terminal() {
    restore(1, 1);
    std::set_terminate(previousTerminate);
    rawTerminal.store(nullptr);
}

bool Terminal::enterRaw() {
    termios raw = saved_;
    cfmakeraw(&raw);
    // Ctrl-C and its kin keep their usual meaning; the answer line never needs them.
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(in_.get(), TCSANOW, &raw) != 0) return false;
    raw_.store(true);
    return true;
}

int Terminal::eraseChar() const {
    const cc_t c = saved_.c_cc[VERASE];
    return c == _POSIX_VDISABLE ? -1 : c;
}

std::pair<int, int> Terminal::size() const {
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) != 0) return {0, 0};
    return {ws.ws_row, ws.ws_col};
}

void Terminal::write(std::string_view bytes) {
    if (!bytes.empty()) drawn_.store(true);
    while (!bytes.empty() && !hungUp_.load(std::memory_order_relaxed) && !cancelled_.load(std::memory_order_relaxed)) {
        const ssize_t n = ::write(out_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            // No room: sleep until there is, looking out for a cancel.
            pollfd p{out_, POLLOUT, 0};
            if (::poll(&p, 1, CANCEL_CHECK_MS) < 0 && errno != EINTR) hungUp_.store(true);
        } else if (n < 0 && errno != EINTR) {
            hungUp_.store(true);  // EIO after a hang-up: nothing will ever arrive
        }
    }
}

void Terminal::writeOnce(std::string_view bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SIGNAL_PATH_WRITE_MS);
    while (!bytes.empty() && !hungUp_.load()) {
        const ssize_t n = ::write(out_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd p{out_, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

void Terminal::restore(int cursorRow, int cursorCol, bool waitForRoom) {
    if (!raw_.exchange(false)) return;
    // A failure here leaves nothing better to do: the modes are as good as they get.
    (void)::tcsetattr(in_.get(), TCSANOW, &saved_);
    if (!drawn_.load()) return;
    // CAN ends any sequence cut short by a signal; then the cursor goes where
    // the program left it, shown, with the colours back to the default.
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "\x18\x1b[?2026l\x1b[%d;%dH\x1b[0m\x1b[?25h", cursorRow, cursorCol);
    const std::string_view sequence(buf, static_cast<std::size_t>(n));
    if (waitForRoom) {
        write(sequence);
    } else {
        // A terminal that reads nothing has a full queue: what was not sent
        // is dropped so that the reset finds room. Nothing better remains
        // when the flush fails.
        (void)::tcflush(out_, TCOFLUSH);
        writeOnce(sequence);
    }
}

}  // namespace memokit
