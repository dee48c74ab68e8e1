/*
 * Checks that press() only records a press and that poll() runs the action, and only while the
 * trap is on. A suspended trap keeps the press for the next switchOn(), while switchOff() drops
 * it. The last test presses from a second thread while the main thread polls.
 */
#include "terminal/abort_key_trap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace memokit {
namespace {

using State = AbortKeyTrap::State;

TEST(AbortKeyTrapTest, PressFiresOnlyWhenOnAndOnlyOnce) {
    AbortKeyTrap trap;
    int fired = 0;
    State seen = State::Off;
    trap.setAction([&] {
        ++fired;
        seen = trap.state();
    });
    EXPECT_FALSE(trap.takesPresses());  // off: F1 is an ordinary key

    trap.switchOn();
    trap.suspend();
    trap.press();
    trap.poll();  // suspended: remembered
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(trap.pressPending());

    trap.switchOn();
    trap.poll();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(seen, State::Running);
    EXPECT_EQ(trap.state(), State::On);  // an action that returns leaves the trap on
    trap.press();
    // Both presses merge into one: the first poll takes fired from 1 to 2, the second finds
    // nothing.
    trap.press();  // never more than one pending press
    trap.poll();
    trap.poll();
    EXPECT_EQ(fired, 2);
}

TEST(AbortKeyTrapTest, RunningTrapTakesPressesButNeverFiresAgain) {
    AbortKeyTrap trap;
    int fired = 0;
    trap.setAction([&] {
        ++fired;
        trap.switchOn();  // no effect while running
        // Were this press to fire from the nested poll, the action would call itself without end.
        trap.press();
        trap.poll();
        EXPECT_EQ(trap.state(), State::Running);
        EXPECT_TRUE(trap.takesPresses());
    });
    trap.switchOn();
    trap.press();
    trap.poll();
    EXPECT_EQ(fired, 1);
}

TEST(AbortKeyTrapTest, SwitchOffForgetsThePress) {
    AbortKeyTrap trap;
    int fired = 0;
    trap.setAction([&] { ++fired; });
    trap.switchOn();
    trap.press();
    trap.switchOff();
    trap.switchOn();
    trap.poll();
    EXPECT_EQ(fired, 0);
}

TEST(AbortKeyTrapTest, PressesFromAnotherThreadFireExactlyOncePerPoll) {
    AbortKeyTrap trap;
    std::atomic<int> fired = 0;
    trap.setAction([&] { ++fired; });
    trap.switchOn();
    std::atomic<bool> done = false;
    std::thread watcher([&] {
        for (int i = 0; i < 10000; ++i)
            trap.press();
        done = true;
    });
    const auto pollOnce = [&] {
        // Presses may merge between polls, so 10000 presses give no exact count; only the growth
        // per poll is bounded.
        const int before = fired.load();
        trap.poll();
        ASSERT_LE(fired.load() - before, 1) << "one poll fired twice";
    };
    while (!done)
        pollOnce();
    watcher.join();
    // The last press can land after the loop's final poll; once the watcher is joined no more can
    // come, so this poll must clear it.
    pollOnce();
    EXPECT_GE(fired.load(), 1);
    EXPECT_FALSE(trap.pressPending()) << "a press was left pending after the last poll";
}

}  // namespace
}  // namespace memokit
