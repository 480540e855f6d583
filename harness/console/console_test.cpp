/*
 * Compares the processor count from SystemConsole with the kernel's affinity mask, first as
 * inherited and then narrowed to one processor.
 */
#include "harness/console/console.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace harness {
namespace {

// The processors counted are those the calling thread may run on, not those
// the machine has.
TEST(SystemConsole, CountsProcessorsOfTheAffinityMask) {
    std::optional<std::size_t> narrowed;
    std::optional<std::size_t> widened;
    // The mask is changed on a separate thread, as affinity belongs to the thread and the test
    // runner's own must stay as it was.
    std::thread worker([&] {
        cpu_set_t original;
        CPU_ZERO(&original);
        // A failed ASSERT leaves only this lambda; the optionals then stay empty and the
        // comparisons after the join fail too.
        ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
        widened = SystemConsole().available_parallelism();

        // Processor 0 may be outside the mask, so the first allowed one is looked up.
        int first = 0;
        while (!CPU_ISSET(first, &original)) {
            ++first;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        narrowed = SystemConsole().available_parallelism();
        ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
    });
    worker.join();

    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
    // The worker inherited its mask from this thread, so both counts should agree.
    EXPECT_EQ(widened, static_cast<std::size_t>(CPU_COUNT(&mask)));
    EXPECT_EQ(narrowed, 1u);
}

}  // namespace
}  // namespace harness
