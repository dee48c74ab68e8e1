#include "terminal/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace memokit {

Terminal::Terminal(int inputFd, int outputFd) : in_(inputFd), out_(outputFd) {
    tcgetattr(in_, &saved_);
    enterRaw();
}

Terminal::~Terminal() {
    if (raw_.load()) restore(1, 1);
}

void Terminal::enterRaw() {
    termios raw = saved_;
    cfmakeraw(&raw);
    // Ctrl-C and its kin keep their usual meaning; the answer line never needs them.
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(in_, TCSANOW, &raw);
    raw_.store(true);
}

int Terminal::eraseChar() const {
    const cc_t c = saved_.c_cc[VERASE];
    return c == _POSIX_VDISABLE ? -1 : c;
}

void Terminal::write(std::string_view bytes) {
    while (!bytes.empty() && !hungUp_.load(std::memory_order_relaxed)) {
        const ssize_t n = ::write(out_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            hungUp_.store(true);
        }
    }
}

void Terminal::restore(int cursorRow, int cursorCol) {
    if (!raw_.exchange(false)) return;
    // CAN ends any sequence cut short by a signal; then the cursor goes where
    // the program left it, shown, with the colours back to the default.
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "\x18\x1b[?2026l\x1b[%d;%dH\x1b[0m\x1b[?25h", cursorRow, cursorCol);
    write(std::string_view(buf, static_cast<std::size_t>(n)));
    tcsetattr(in_, TCSANOW, &saved_);
}

}  // namespace memokit
