// Passing each event of an observer interface to several observers: the
// fan-out behind the run's listeners and behind the watch that lets more than
// one recorder hear the tool runs and the pauses.
#pragma once

#include <utility>
#include <vector>

namespace base {

template <class Observer>
class FanOut {
public:
    FanOut() = default;
    // The observers must outlive the fan-out.
    explicit FanOut(std::vector<Observer*> observers) : observers_(std::move(observers)) {}

    void add(Observer& observer) { observers_.push_back(&observer); }

    // Calls `event` (a member function of Observer) with `args` on each
    // observer in turn, in the order they were added.
    template <class Event, class... Args>
    void call(Event event, Args&&... args) const {
        for (Observer* observer : observers_) {
            (observer->*event)(args...);
        }
    }

private:
    std::vector<Observer*> observers_;
};

}  // namespace base
