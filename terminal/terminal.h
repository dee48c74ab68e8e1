// The real terminal: raw mode while the program runs, and one idempotent
// restore on every way out (normal end, failure stop, signals).
//
// Keys are read and frames written through descriptions of the terminal
// that the program opens for itself, non-blocking: the shell's description
// (standard input and output) keeps its flags, a stalled terminal never
// holds a thread in write(), and no read() ever waits.
#pragma once

#include <termios.h>

#include <atomic>
#include <string_view>
#include <utility>

#include "core/file_descriptor.h"

namespace memokit {

class Terminal {
public:
    // Throws std::system_error when the terminal cannot be opened, read or
    // set; the modes are then as they were found and nothing is written.
    Terminal(int inputFd, int outputFd);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Where keys are read: non-blocking.
    int inputFd() const { return in_.get(); }

    // Writes everything, waiting for room with poll; after a hang-up, or
    // while writes are cancelled, the rest is dropped.
    void write(std::string_view bytes);
    // A write under way returns within a few milliseconds, and every later
    // one drops its bytes, until resumeWrites.
    void cancelWrites() { cancelled_.store(true); }
    void resumeWrites() { cancelled_.store(false); }

    // Modes as found first (tcsetattr does not wait for output), then the
    // cursor at row, col (1-based) and shown, colours reset; the sequence
    // goes out only when something was drawn. With waitForRoom false (the
    // signal paths) it is offered once and what the terminal does not take
    // is dropped.
    void restore(int cursorRow, int cursorCol, bool waitForRoom = true);
    // Back to raw mode after a stop (Ctrl-Z); false when the terminal refused.
    bool enterRaw();
    // The erase character the terminal was set up with, or -1.
    int eraseChar() const;
    // Rows and columns as the terminal has them now; {0, 0} when unknown.
    std::pair<int, int> size() const;

private:
    void writeOnce(std::string_view bytes);

    FileDescriptor in_;
    FileDescriptor outOwn_;  // open only when output is another terminal than input
    int out_ = -1;
    termios saved_{};
    std::atomic<bool> raw_{false};
    std::atomic<bool> hungUp_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> drawn_{false};
};

}  // namespace memokit
