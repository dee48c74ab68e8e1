// The thread beside the program that reads the terminal: it takes F1 for the
// trap the moment it is pressed, queues every other key, and turns
// terminating signals and a hang-up into one callback.
#pragma once

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/file_descriptor.h"
#include "terminal/abort_key_trap.h"
#include "terminal/key_decoder.h"
#include "terminal/keys.h"

namespace memokit {

class KeyboardWatcher {
public:
    struct Hooks {
        std::function<void(int signal)> terminate;  // never returns
        std::function<void()> stop;                 // Ctrl-Z: returns after the continue
        std::function<void()> resize;               // SIGWINCH
    };

    // Keys typed before the watcher starts are read at once, with the trap as
    // it is then (off): an F1 typed ahead is an ordinary key. `signals` must
    // be blocked in every thread already: the watcher takes them. `fd` is
    // non-blocking, so a read never waits. Throws std::system_error when
    // the watcher cannot be set up (no descriptor left, no thread).
    KeyboardWatcher(int fd, int eraseChar, AbortKeyTrap& trap, const sigset_t& signals, Hooks hooks);
    ~KeyboardWatcher();
    KeyboardWatcher(const KeyboardWatcher&) = delete;
    KeyboardWatcher& operator=(const KeyboardWatcher&) = delete;

    // Waits for a key up to the timeout.
    std::optional<Key> waitKey(std::chrono::milliseconds timeout);
    void stop();

private:
    void run();
    void deliver(const std::vector<Key>& keys);
    enum class ReadResult { Keys, Nothing, HungUp };
    ReadResult readAvailable();

    int fd_;
    AbortKeyTrap& trap_;
    Hooks hooks_;
    KeyDecoder decoder_;
    FileDescriptor wakeFd_;
    FileDescriptor signalFd_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Key> keys_;
    std::thread thread_;
};

}  // namespace memokit
