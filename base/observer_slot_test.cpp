// Installing an observer through an Observation: one at a time, refused as a
// value, handed on by a move, and taken away only once no call is in
// progress.
#include "base/observer_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace base {
namespace {

struct Counter {
    int heard = 0;
};

// Calls the installed observer, if any; whether one was there.
bool call(ObserverSlot<Counter>& slot) {
    if (const auto observer = slot.use()) {
        ++observer->heard;
        return true;
    }
    return false;
}

TEST(Observation, OneAtATimeTheSecondIsRefusedWithItsReasonAndTheSlotIsFreeAfterwards) {
    ObserverSlot<Counter> slot;
    Counter first;
    Counter second;
    {
        const auto installed = Observation<Counter>::install(slot, first, "taken: first");
        ASSERT_TRUE(installed.ok()) << installed.error().message();
        const auto refused = Observation<Counter>::install(slot, second, "taken: second");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(), "taken: second");
        EXPECT_TRUE(call(slot));
    }
    EXPECT_FALSE(call(slot));
    const auto again = Observation<Counter>::install(slot, second, "taken");
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_TRUE(call(slot));
    EXPECT_EQ(first.heard, 1);
    EXPECT_EQ(second.heard, 1);
}

TEST(Observation, AMoveHandsOnTheDutyToTakeTheObserverAway) {
    ObserverSlot<Counter> slot;
    Counter counter;
    auto installed = Observation<Counter>::install(slot, counter, "taken");
    ASSERT_TRUE(installed.ok());
    std::unique_ptr<Observation<Counter>> kept;
    {
        Observation<Counter> moved = std::move(installed).value();
        kept = std::make_unique<Observation<Counter>>(std::move(moved));
        // `moved` ends here, moved from: the observer stays.
    }
    EXPECT_TRUE(call(slot));
    kept.reset();
    EXPECT_FALSE(call(slot));
    EXPECT_EQ(counter.heard, 1);
}

TEST(Observation, ItsEndWaitsForTheCallInProgress) {
    ObserverSlot<Counter> slot;
    Counter counter;
    auto installed = Observation<Counter>::install(slot, counter, "taken");
    ASSERT_TRUE(installed.ok());
    auto observation = std::make_unique<Observation<Counter>>(std::move(installed).value());

    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    std::thread caller([&] {
        const auto in_progress = slot.use();
        holding = static_cast<bool>(in_progress);
        holding.notify_all();
        release.wait(false);
    });
    holding.wait(false);
    std::thread ender([&] {
        observation.reset();
        ended = true;
    });
    // Once the slot is seen empty the ending thread is inside remove(); it
    // must stay there while the call is in progress.
    while (call(slot)) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 1000 && !ended; ++i) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(ended) << "the observation ended during a call to its observer";
    release = true;
    release.notify_all();
    caller.join();
    ender.join();
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace base
