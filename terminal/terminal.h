// The real terminal: raw mode while the program runs, and one idempotent
// restore on every way out (normal end, failure stop, signals).
#pragma once

#include <termios.h>

#include <atomic>
#include <string_view>

namespace memokit {

class Terminal {
public:
    Terminal(int inputFd, int outputFd);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Writes everything; after a hang-up the bytes are dropped, never blocked on.
    void write(std::string_view bytes);
    // Cursor to row, col (1-based) and shown, colours reset, modes as found.
    // Uses only write() and tcsetattr(), so a signal path may call it.
    void restore(int cursorRow, int cursorCol);
    // Back to raw mode after a stop (Ctrl-Z) and continue.
    void enterRaw();
    // The erase character the terminal was set up with, or -1.
    int eraseChar() const;

private:
    int in_;
    int out_;
    termios saved_{};
    std::atomic<bool> raw_{false};
    std::atomic<bool> hungUp_{false};
};

}  // namespace memokit
