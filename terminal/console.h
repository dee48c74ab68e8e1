// The one console a program owns, as a terminal session: the screen model
// drawn on the terminal, the keyboard with its F1 trap, the beep and the
// clock, and the session's end.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "terminal/abort_key_trap.h"
#include "terminal/console_screen.h"
#include "terminal/keys.h"

namespace memokit {

class Terminal;
class Renderer;
class KeyboardWatcher;

class Console : public KeySource {
public:
    // Takes over the terminal on standard input and output. The keyboard
    // watcher takes `watchedSignals`, which are blocked in every thread.
    // Throws std::system_error when the terminal or the watcher cannot be
    // set up; the terminal is then left as it was found.
    explicit Console(const sigset_t& watchedSignals);
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    AbortKeyTrap& trap() { return trap_; }
    // The model as it stands, for a caller that draws ahead of the frames.
    const ConsoleScreen& screen() const { return screen_; }

    void setColors(int foreground, int background) { screen_.setColors(foreground, background); }
    void setAttribute(std::uint8_t attribute) { screen_.setAttribute(attribute); }
    // Clears the whole terminal, not only the model's 80x25 area.
    void clearScreen() {
        screen_.clearScreen();
        clearWhole_ = true;
    }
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

    // Draws what changed; flushIfDue does so at most about 60 times a second
    // (at every end of line, and in long loops that write nothing).
    void flush();
    void flushIfDue() {
        if (frameDue()) flush();
    }
    // The frame clock: true when a frame is due, at most about 60 times a
    // second; the next interval starts then. For a caller that has to
    // prepare the screen before it flushes.
    bool frameDue();

    // Draws what changed and waits until the queued tones have sounded.
    void finishTones();
    // The session's end: the keyboard watcher stopped, the cursor where the
    // model has it and shown, the terminal's modes as they were found. Once.
    void end();

    // Runs on the watcher's thread when a signal ends the program, before
    // the terminal is restored (a print job under way is dropped). Set once,
    // at the start.
    void setBeforeSignalEnd(std::function<void()> hook) {
        beforeSignalEnd_ = std::move(hook);
        hasBeforeSignalEnd_.store(true, std::memory_order_release);
    }

private:
    [[noreturn]] void terminateOnSignal(int signal);
    void stopOnSignal();
    void noteResize();
    // The size after a resize has settled: the notice on a terminal too
    // small for the screen, else a full repaint.
    void takeNewSize();

    ConsoleScreen screen_;
    AbortKeyTrap trap_;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<KeyboardWatcher> keyboard_;
    std::timed_mutex output_;  // one writer of terminal bytes at a time (signal paths too)
    std::uint64_t drawnGeneration_ = ~0ULL;
    std::int64_t lastFrameNs_ = 0;
    std::chrono::steady_clock::time_point tonesEnd_{};
    std::atomic<bool> repaint_{false};         // a full repaint at the next frame
    std::atomic<std::int64_t> resizedAtNs_{0};  // the last SIGWINCH not yet acted on, 0 when none
    bool clearWhole_ = false;                   // the model was cleared since the last frame
    bool tooSmall_ = false;                     // only the size notice is on the terminal
    bool ended_ = false;
    std::function<void()> beforeSignalEnd_;
    std::atomic<bool> hasBeforeSignalEnd_{false};
};

}  // namespace memokit
