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
    // The keyboard watcher takes presses alike in On and Suspended; only the
    // program thread, which sees its own stores, tells the two apart. So a
    // change between them needs no fence (memoscan makes two per block);
    // a change from or to Off, which decides whether F1 is taken, does.
    void switchOn() {
        const State now = state_.load(std::memory_order_relaxed);
        if (now == State::Suspended) {
            state_.store(State::On, std::memory_order_relaxed);
        } else if (now != State::Running) {
            state_.store(State::On);
        }
    }
    void suspend() {
        if (state_.load(std::memory_order_relaxed) == State::On) {
            state_.store(State::Suspended, std::memory_order_relaxed);
        } else {
            state_.store(State::Suspended);
        }
    }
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
