// The F1 trap: the keyboard watcher takes F1 presses at any moment; the
// program acts on one only at the start of a step, through poll().
#pragma once

#include <atomic>
#include <functional>

namespace memokit {

class AbortKeyTrap {
public:
    enum class State : unsigned char { Off, On, Suspended, Running };

    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void switchOn() {
        if (state_.load(std::memory_order_relaxed) != State::Running) state_.store(State::On);
    }
    void suspend() { state_.store(State::Suspended); }
    void switchOff() {
        state_.store(State::Off);
        pending_.store(false);
    }

    // At the start of every step. With nothing pending this is one flag test.
    void poll() {
        if (pending_.load(std::memory_order_relaxed)) fire();
    }

    // Keyboard watcher side: whether F1 is taken now, and the press itself.
    bool takesPresses() const { return state_.load() != State::Off; }
    void press() { pending_.store(true); }

    State state() const { return state_.load(); }
    bool pressPending() const { return pending_.load(); }

private:
    void fire();

    std::atomic<State> state_{State::Off};
    std::atomic<bool> pending_{false};
    std::function<void()> action_;
};

}  // namespace memokit
