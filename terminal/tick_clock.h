// The PC clock tick, 18.2065 a second, counted from a monotonic clock.
#pragma once

#include <cstdint>

namespace memokit {

class TickClock {
public:
    static constexpr double TICKS_PER_SECOND = 18.20648193359375;
    static std::int64_t ticks();
    // Sleeps until the tick count changes.
    static void waitForNextTick();
};

}  // namespace memokit
