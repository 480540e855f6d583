// Interrupt handling changes what happens to the whole process, so each case
// runs in a fresh copy of this test program.
#include "harness/lifecycle/interrupts.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "test_support/descriptor_limit.hpp"

namespace harness {
namespace {

class InterruptWatching : public ::testing::Test {
protected:
    InterruptWatching() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The watch, or the end of this copy of the program with status 99 (which no
// case expects) and the reason on standard error.
std::unique_ptr<InterruptWatch> watch_or_exit(InterruptWatch::Handler on_interrupt) {
    auto watch = InterruptWatch::start(std::move(on_interrupt));
    if (!watch) {
        std::fprintf(stderr, "%s\n", watch.error().message().c_str());
        std::_Exit(99);
    }
    return std::move(watch).value();
}

[[noreturn]] void wait_for_ever() {
    for (;;) {
        ::pause();
    }
}

TEST_F(InterruptWatching, TheFirstSignalGoesToTheHandlerOnAThreadOfItsOwn) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                const auto watch = watch_or_exit([signal_number](int received) {
                    std::_Exit(received == signal_number ? 42 : 1);
                });
                ::kill(::getpid(), signal_number);
                wait_for_ever();
            },
            ::testing::ExitedWithCode(42), "")
            << interrupt_name(signal_number);
    }
}

TEST_F(InterruptWatching, ASecondSignalWhileTheHandlerRunsEndsTheProgramByIt) {
    EXPECT_EXIT(
        {
            const auto watch = watch_or_exit([](int) {
                ::kill(::getpid(), SIGINT);
                wait_for_ever();
            });
            ::kill(::getpid(), SIGTERM);
            wait_for_ever();
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(InterruptWatching, AfterTheWatchSignalsHaveTheirDefaultEffect) {
    EXPECT_EXIT(
        {
            {
                const auto watch = watch_or_exit([](int) { std::_Exit(1); });
            }
            ::kill(::getpid(), SIGTERM);
            wait_for_ever();
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(InterruptWatching, ASignalIgnoredFromTheStartStaysIgnored) {
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
            const auto watch = watch_or_exit([](int) { std::_Exit(1); });
            ::kill(::getpid(), SIGHUP);
            // The handler's chance to end the program: far more than it needs,
            // and a slower machine can only hide the fault, never fail here.
            ::usleep(200'000);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(InterruptWatching, DieByEndsTheProgramByTheSignalEvenWhenItWasIgnored) {
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            die_by(SIGHUP);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

// A watch that cannot be set up (here: no descriptor left for it) is an error
// the caller can report, not an exception that ends the program, and it
// leaves the signals unblocked.
TEST_F(InterruptWatching, AWatchThatCannotBeSetUpIsAnErrorAndLeavesTheSignalsAsTheyWere) {
    EXPECT_EXIT(
        {
            if (!test_support::allow_no_more_descriptors()) {
                std::_Exit(2);
            }
            const auto watch = InterruptWatch::start([](int) { std::_Exit(1); });
            if (watch) {
                std::_Exit(3);
            }
            sigset_t blocked;
            ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
            std::fprintf(stderr, "[%s] SIGINT blocked: %d\n", watch.error().message().c_str(),
                         sigismember(&blocked, SIGINT));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[cannot watch for interrupts: Too many open files\\] SIGINT blocked: 0");
}

TEST(InterruptName, NamesTheInterruptSignalsAndNumbersAnyOther) {
    EXPECT_EQ(interrupt_name(SIGINT), "SIGINT");
    EXPECT_EQ(interrupt_name(SIGTERM), "SIGTERM");
    EXPECT_EQ(interrupt_name(SIGHUP), "SIGHUP");
    EXPECT_EQ(interrupt_name(64), "signal 64");
}

}  // namespace
}  // namespace harness
