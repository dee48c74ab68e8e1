/*
 * Tick numbers are computed afresh from the steady clock on each call, so waiting is just watching
 * that number change.
 */
#include "terminal/tick_clock.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "core/failure.h"

namespace memokit {

namespace {
using Clock = std::chrono::steady_clock;

double secondsNow() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }
}  // namespace

std::int64_t TickClock::ticks() { return static_cast<std::int64_t>(std::floor(secondsNow() * TICKS_PER_SECOND)); }

std::int32_t TickClock::pauseTicks(double seconds) {
    // Negated so that NaN, which fails both comparisons, is refused too.
    if (!(seconds >= 0 && seconds <= 86400)) runTimeFailure(FAIL_ILLEGAL_ARGUMENT);
    // 1 second gives 18 ticks; 86400 give 1573040, which fits 32 bits.
    return static_cast<std::int32_t>(std::nearbyint(seconds * TICKS_PER_SECOND));
}

void TickClock::waitForNextTick() {
    const std::int64_t start = ticks();
    while (ticks() == start) {
        const double next = static_cast<double>(start + 1) / TICKS_PER_SECOND;
        const double wait = next - secondsNow();
        // The extra microsecond keeps rounding from ending the sleep just before the boundary.
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait + 1e-6));
    }
}

}  // namespace memokit
