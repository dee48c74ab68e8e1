// The PC clock tick, 18.2065 a second, counted from a monotonic clock.
#pragma once

#include <cstdint>

namespace memokit {

class TickClock {
public:
    static constexpr double TICKS_PER_SECOND = 18.20648193359375;
    static std::int64_t ticks();
    // Clock ticks that a pause of `seconds` waits; code 5 outside 0 to 86400 seconds.
    static std::int32_t pauseTicks(double seconds);
    // Sleeps until the tick count changes.
    static void waitForNextTick();
};

}  // namespace memokit
