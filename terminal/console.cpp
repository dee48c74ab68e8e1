#include "terminal/console.h"

#include <langinfo.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "core/default_action.h"
#include "terminal/answer_line.h"
#include "terminal/keyboard_watcher.h"
#include "terminal/renderer.h"
#include "terminal/terminal.h"
#include "terminal/tick_clock.h"

namespace memokit {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::int64_t FRAME_INTERVAL_NS = 16'000'000;
constexpr auto KEY_WAIT_SLICE = std::chrono::milliseconds(50);
// 144 periods of the 2048/1193182 s timer: about a quarter second.
constexpr auto TONE_LENGTH = std::chrono::microseconds(247'168);
// A window being dragged sends a stream of resizes: repaint once it rests.
constexpr std::int64_t RESIZE_SETTLE_NS = 60'000'000;
// The signal paths wait this long at most for a frame under way: a write
// returns within a few milliseconds once cancelled.
constexpr auto SIGNAL_LOCK_WAIT = std::chrono::milliseconds(100);
constexpr int MIN_ROWS = 24;
constexpr int MIN_COLS = 80;
constexpr std::string_view SIZE_NOTICE = "The window must be at least 80x24 to show this program.";
// Synchronized update on, cursor hidden, colours to the terminal's default,
// the whole terminal erased: ED then fills with the default colours.
constexpr std::string_view WHOLE_CLEAR = "\x1b[?2026h\x1b[?25l\x1b[0m\x1b[2J";

// The program sets the locale once at its start.
Charset localeCharset() {
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0) return Charset::Utf8;
    if (std::strncmp(codeset, "ISO-8859-", 9) == 0) return Charset::Latin1;
    return Charset::Ascii;
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

int visibleRows(int terminalRows) {
    // Row 25 only ever holds the key line.
    return terminalRows == ConsoleScreen::SCROLL_ROWS ? ConsoleScreen::SCROLL_ROWS : ConsoleScreen::ROWS;
}

}  // namespace

Console::Console(const sigset_t& watchedSignals) : drawnGeneration_(screen_.generation()) {
    terminal_ = std::make_unique<Terminal>(STDIN_FILENO, STDOUT_FILENO);
    renderer_ = std::make_unique<Renderer>(visibleRows(terminal_->size().first), localeCharset());
    KeyboardWatcher::Hooks hooks{[this](int sig) { terminateOnSignal(sig); }, [this] { stopOnSignal(); },
                                 [this] { noteResize(); }};
    keyboard_ = std::make_unique<KeyboardWatcher>(terminal_->inputFd(), terminal_->eraseChar(), trap_, watchedSignals,
                                                  std::move(hooks));
}

Console::~Console() { end(); }

void Console::noteResize() { resizedAtNs_.store(std::max<std::int64_t>(monotonicNs(), 1)); }

void Console::takeNewSize() {
    const auto [rows, cols] = terminal_->size();
    renderer_->invalidate();
    if (rows > 0 && cols > 0 && (rows < MIN_ROWS || cols < MIN_COLS)) {
        // The program goes on; the terminal shows only what it needs.
        std::string bytes(WHOLE_CLEAR);
        bytes += "\x1b[1;1H";
        bytes += SIZE_NOTICE.substr(0, static_cast<std::size_t>(cols - 1));
        bytes += "\x1b[?2026l";
        terminal_->write(bytes);
        tooSmall_ = true;
        return;
    }
    tooSmall_ = false;
    renderer_->setVisibleRows(visibleRows(rows));
    clearWhole_ = true;
}

void Console::flush() {
    std::lock_guard lock(output_);
    if (std::int64_t resizedAt = resizedAtNs_.load()) {
        if (monotonicNs() - resizedAt < RESIZE_SETTLE_NS) return;  // still changing
        // A resize that came meanwhile stays pending for the next frame.
        if (resizedAtNs_.compare_exchange_strong(resizedAt, 0)) takeNewSize();
    }
    const int beeps = screen_.takeQueuedBeeps();
    const auto now = Clock::now();
    std::string bytes;
    for (int i = 0; i < beeps; ++i) {
        bytes += '\a';
        tonesEnd_ = std::max(tonesEnd_, now) + TONE_LENGTH;
    }
    if (tooSmall_) {
        (void)screen_.takeScrolledRows();  // the repaint draws every row anyway
        terminal_->write(bytes);
        return;
    }
    // After a stop and continue the shell drew over the terminal: all anew.
    // Both flags are taken, whichever is set.
    const bool wholeClear = std::exchange(clearWhole_, false);
    const bool repaint = repaint_.exchange(false);
    const bool clear = wholeClear || repaint;
    if (!clear && beeps == 0 && screen_.generation() == drawnGeneration_) return;
    if (clear) {
        bytes.insert(0, WHOLE_CLEAR);
        renderer_->invalidate();
    }
    bytes += renderer_->frame(screen_, screen_.takeScrolledRows());
    terminal_->write(bytes);
    drawnGeneration_ = screen_.generation();
}

bool Console::frameDue() {
    // The coarse clock costs a few nanoseconds: fine for a fast scroll.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const std::int64_t ns = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
    if (ns - lastFrameNs_ < FRAME_INTERVAL_NS) return false;
    lastFrameNs_ = ns;
    return true;
}

void Console::pause(double seconds) {
    const std::int32_t ticks = TickClock::pauseTicks(seconds);
    for (std::int32_t i = 0; i < ticks; ++i) {
        trap_.poll();
        flush();
        TickClock::waitForNextTick();
    }
}

Key Console::readKey() {
    flush();
    for (;;) {
        if (auto key = keyboard_->waitKey(KEY_WAIT_SLICE)) return *key;
        if (repaint_.load() || resizedAtNs_.load() != 0) flush();
    }
}

std::string Console::askText() { return memokit::askText(screen_, *this); }
float Console::askNumber() { return memokit::askNumber(screen_, *this); }
std::int16_t Console::askInteger() { return memokit::askInteger(screen_, *this); }

void Console::finishTones() {
    flush();
    std::this_thread::sleep_until(tonesEnd_);
}

void Console::end() {
    if (ended_) return;
    ended_ = true;
    // A resize still settling gets its repaint before the last frame.
    for (int i = 0; i < 20 && resizedAtNs_.load() != 0; ++i) {
        flush();
        std::this_thread::sleep_for(std::chrono::nanoseconds(RESIZE_SETTLE_NS / 4));
    }
    flush();
    keyboard_->stop();
    std::lock_guard lock(output_);
    terminal_->restore(renderer_->cursorRow(), renderer_->cursorCol());
}

void Console::terminateOnSignal(int sig) {
    // Nothing here waits on the terminal: the frame under way is cut short,
    // the modes come back first, and the reset sequence is only offered.
    if (hasBeforeSignalEnd_.load(std::memory_order_acquire)) beforeSignalEnd_();
    terminal_->cancelWrites();
    const bool locked = output_.try_lock_for(SIGNAL_LOCK_WAIT);
    terminal_->restore(renderer_->cursorRow(), renderer_->cursorCol(), false);
    if (locked) output_.unlock();
    raiseWithDefaultAction(sig);
    _exit(128 + sig);
}

void Console::stopOnSignal() {
    // As for a terminating signal: a frame stuck on a stalled terminal must
    // not keep the watcher from ever taking another signal.
    terminal_->cancelWrites();
    const bool locked = output_.try_lock_for(SIGNAL_LOCK_WAIT);
    terminal_->restore(renderer_->cursorRow(), renderer_->cursorCol(), false);
    raiseWithDefaultAction(SIGTSTP);  // stopped here until the shell continues the job
    // Refused in the background (the shell then stops the job again); the
    // next continue comes back here with another Ctrl-Z or fg.
    (void)terminal_->enterRaw();
    terminal_->resumeWrites();
    repaint_.store(true);  // the shell drew over the screen meanwhile
    if (locked) output_.unlock();
}

}  // namespace memokit
