// Interrupt handling changes what happens to the whole process, so each case
// runs in a fresh copy of this test program.
#include "harness/lifecycle/interrupts.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace harness {
namespace {

class InterruptWatchTest : public ::testing::Test {
protected:
    InterruptWatchTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[noreturn]] void wait_for_ever() {
    for (;;) {
        ::pause();
    }
}

TEST_F(InterruptWatchTest, TheFirstSignalGoesToTheHandlerOnAThreadOfItsOwn) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                const InterruptWatch watch([signal_number](int received) {
                    std::_Exit(received == signal_number ? 42 : 1);
                });
                ::kill(::getpid(), signal_number);
                wait_for_ever();
            },
            ::testing::ExitedWithCode(42), "")
            << interrupt_name(signal_number);
    }
}

TEST_F(InterruptWatchTest, ASecondSignalWhileTheHandlerRunsEndsTheProgramByIt) {
    EXPECT_EXIT(
        {
            const InterruptWatch watch([](int) {
                ::kill(::getpid(), SIGINT);
                wait_for_ever();
            });
            ::kill(::getpid(), SIGTERM);
            wait_for_ever();
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(InterruptWatchTest, AfterTheWatchSignalsHaveTheirDefaultEffect) {
    EXPECT_EXIT(
        {
            {
                const InterruptWatch watch([](int) { std::_Exit(1); });
            }
            ::kill(::getpid(), SIGTERM);
            wait_for_ever();
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(InterruptWatchTest, ASignalIgnoredFromTheStartStaysIgnored) {
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
            const InterruptWatch watch([](int) { std::_Exit(1); });
            ::kill(::getpid(), SIGHUP);
            // The handler would have ended the program by now.
            ::usleep(200'000);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(InterruptWatchTest, DieByEndsTheProgramByTheSignalEvenWhenItWasIgnored) {
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            die_by(SIGHUP);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

TEST(InterruptName, NamesTheInterruptSignalsAndNumbersAnyOther) {
    EXPECT_EQ(interrupt_name(SIGINT), "SIGINT");
    EXPECT_EQ(interrupt_name(SIGTERM), "SIGTERM");
    EXPECT_EQ(interrupt_name(SIGHUP), "SIGHUP");
    EXPECT_EQ(interrupt_name(64), "signal 64");
}

}  // namespace
}  // namespace harness
