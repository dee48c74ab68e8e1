#include "terminal/console.h"

#include <langinfo.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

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

// The program sets the locale once at its start.
Charset localeCharset() {
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0) return Charset::Utf8;
    if (std::strncmp(codeset, "ISO-8859-", 9) == 0) return Charset::Latin1;
    return Charset::Ascii;
}

int visibleRows(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row == ConsoleScreen::SCROLL_ROWS) {
        return ConsoleScreen::SCROLL_ROWS;  // row 25 only ever holds the key line
    }
    return ConsoleScreen::ROWS;
}

// The signal's default action, taken at once: the process ends (or stops)
// as that signal makes it.
void raiseWithDefaultAction(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
}  // namespace

Console::Console(const sigset_t& watchedSignals) {
    terminal_ = std::make_unique<Terminal>(STDIN_FILENO, STDOUT_FILENO);
    renderer_ = std::make_unique<Renderer>(visibleRows(STDOUT_FILENO), localeCharset());
    KeyboardWatcher::Hooks hooks{[this](int sig) { terminateOnSignal(sig); }, [this] { stopOnSignal(); }};
    keyboard_ = std::make_unique<KeyboardWatcher>(STDIN_FILENO, terminal_->eraseChar(), trap_, watchedSignals,
                                                  std::move(hooks));
}

Console::~Console() { end(); }

void Console::restoreTerminal() { terminal_->restore(renderer_->cursorRow(), renderer_->cursorCol()); }

void Console::flush() {
    std::lock_guard lock(output_);
    const bool repaint = repaint_.exchange(false);
    if (repaint) renderer_->invalidate();
    const int beeps = screen_.takeQueuedBeeps();
    if (!repaint && beeps == 0 && screen_.generation() == drawnGeneration_) return;
    std::string bytes = renderer_->frame(screen_, screen_.takeScrolledRows());
    const auto now = Clock::now();
    for (int i = 0; i < beeps; ++i) {
        bytes += '\a';
        tonesEnd_ = std::max(tonesEnd_, now) + TONE_LENGTH;
    }
    terminal_->write(bytes);
    drawnGeneration_ = screen_.generation();
}

void Console::flushIfDue() {
    // The coarse clock costs a few nanoseconds: fine for a fast scroll.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const std::int64_t ns = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
    if (ns - lastFrameNs_ >= FRAME_INTERVAL_NS) {
        lastFrameNs_ = ns;
        flush();
    }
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
        if (repaint_.load()) flush();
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
    flush();
    keyboard_->stop();
    std::lock_guard lock(output_);
    restoreTerminal();
}

void Console::terminateOnSignal(int sig) {
    // The program thread may be drawing; wait for its frame, but not forever.
    const bool locked = output_.try_lock_for(std::chrono::milliseconds(500));
    restoreTerminal();
    if (locked) output_.unlock();
    raiseWithDefaultAction(sig);
    _exit(128 + sig);
}

void Console::stopOnSignal() {
    // As for a terminating signal: a frame stuck on a stalled terminal must
    // not keep the watcher from ever taking another signal.
    const bool locked = output_.try_lock_for(std::chrono::milliseconds(500));
    restoreTerminal();
    raiseWithDefaultAction(SIGTSTP);  // stopped here until the shell continues the job
    terminal_->enterRaw();
    repaint_.store(true);  // the shell drew over the screen meanwhile
    if (locked) output_.unlock();
}

}  // namespace memokit
