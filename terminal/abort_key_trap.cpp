#include "terminal/abort_key_trap.h"

namespace memokit {

void AbortKeyTrap::fire() {
    if (state_.load() != State::On) return;  // a suspended press waits for switchOn
    // The exchange makes one press fire exactly once, whatever the watcher does meanwhile.
    if (!pending_.exchange(false)) return;
    state_.store(State::Running);
    if (action_) action_();
    // An action that returns lets the interrupted step go on with the trap on again.
    if (state_.load() == State::Running) state_.store(State::On);
}

}  // namespace memokit
