// The one console a program owns: the screen model drawn on the terminal,
// the keyboard with its F1 trap, the beep, the clock, the step being run,
// and the program end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/failure.h"
#include "terminal/abort_key_trap.h"
#include "terminal/console_screen.h"
#include "terminal/keys.h"

namespace memokit {

class Terminal;
class Renderer;
class KeyboardWatcher;

// Thrown by endProgram; the program runner turns it into the exit status.
struct ProgramEnd {
    int status;
};

class Console : public KeySource {
public:
    // Takes over the terminal on standard input and output.
    Console();
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    ConsoleScreen& screen() { return screen_; }
    AbortKeyTrap& trap() { return trap_; }

    // The start of a step: its location number is what a failure report
    // names, and a pending F1 press fires here.
    void step(int location) {
        location_ = location;
        trap_.poll();
    }
    int location() const { return location_; }

    void setColors(int foreground, int background) { screen_.setColors(foreground, background); }
    void clearScreen() { screen_.clearScreen(); }
    void moveCursor(int row, int col) { screen_.moveCursor(row, col); }
    void hideKeyLine() { screen_.hideKeyLine(); }
    void showKeyLine() { screen_.showKeyLine(); }
    void writeText(std::string_view text) { screen_.writeText(text); }
    void writeNumber(float value) { screen_.writeNumber(value); }
    void writeEndOfLine() {
        screen_.writeEndOfLine();
        flushIfDue();
    }
    void beep() { screen_.beep(); }
    // Waits in clock ticks, polling the trap before each one.
    void pause(double seconds);

    std::string askText();
    float askNumber();
    std::int16_t askInteger();

    Key readKey() override;

    PendingArithmetic& arithmetic() { return arithmetic_; }

    // Runs at the program end to close every channel still open.
    void setChannelCloser(std::function<void()> closer) { closeChannels_ = std::move(closer); }
    void closeAllChannels();

    [[noreturn]] void endProgram(int status);

    // Draws what changed; flushIfDue does so at most about 60 times a second
    // (at every end of line, and in long loops that write nothing).
    void flush();
    void flushIfDue();

private:
    void terminateOnSignal(int signal);
    void stopOnSignal();

    ConsoleScreen screen_;
    AbortKeyTrap trap_;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<KeyboardWatcher> keyboard_;
    std::timed_mutex output_;  // one writer of terminal bytes at a time (signal paths too)
    std::uint64_t drawnGeneration_ = ~0ULL;
    std::int64_t lastFrameNs_ = 0;
    std::chrono::steady_clock::time_point tonesEnd_{};
    std::atomic<bool> repaint_{false};
    int location_ = 0;
    PendingArithmetic arithmetic_;
    std::function<void()> closeChannels_;
};

}  // namespace memokit
