// A process-wide place for one observer, which threads call while another
// thread may take it away. Each call goes through a Use, which keeps the
// observer in place until the Use is let go; remove() waits until no Use is
// left. While nothing is installed, use() costs one atomic load.
//
// An Observation is the one way to install an observer in a slot: it holds
// the observer in place for as long as it lives, and installing one while
// another observer is in place is an error value, never an exception.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>

#include "base/result.hpp"

namespace base {

template <class Observer>
class ObserverSlot {
public:
    // The observer for the length of one call, or nothing.
    class Use {
    public:
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use() {
            if (observer_ != nullptr) {
                slot_.in_use_.fetch_sub(1);
            }
        }

        explicit operator bool() const noexcept { return observer_ != nullptr; }
        Observer* operator->() const noexcept { return observer_; }

    private:
        friend ObserverSlot;
        Use(ObserverSlot& slot, Observer* observer) noexcept : slot_(slot), observer_(observer) {}

        ObserverSlot& slot_;
        Observer* observer_;
    };

    constexpr ObserverSlot() noexcept = default;

    Use use() noexcept {
        if (observer_.load() == nullptr) {
            return Use(*this, nullptr);
        }
        // Counted first, then looked at again: remove() either sees the count
        // or this second load sees the slot empty (both are sequentially
        // consistent).
        in_use_.fetch_add(1);
        Observer* const observer = observer_.load();
        if (observer == nullptr) {
            in_use_.fetch_sub(1);
        }
        return Use(*this, observer);
    }

    // False, and nothing changes, when another observer is installed.
    bool install(Observer& observer) noexcept {
        Observer* expected = nullptr;
        return observer_.compare_exchange_strong(expected, &observer);
    }

    // Takes `observer` away if it is the one installed, then waits until no
    // call is in progress, so that it may be destroyed.
    void remove(Observer& observer) noexcept {
        Observer* expected = &observer;
        (void)observer_.compare_exchange_strong(expected, nullptr);
        while (in_use_.load() != 0) {
            std::this_thread::yield();
        }
    }

private:
    std::atomic<Observer*> observer_{nullptr};
    std::atomic<std::size_t> in_use_{0};
};

// An observer installed in a slot for as long as the observation lives; on
// its end it waits for the calls in progress, after which the observer hears
// nothing more. Moving it hands that duty on.
template <class Observer>
class Observation {
public:
    // Installs `observer` in `slot`; while another observer is installed
    // there, an error that says `refusal`.
    static Result<Observation> install(ObserverSlot<Observer>& slot, Observer& observer,
                                       std::string refusal) {
        if (!slot.install(observer)) {
            return Error(std::move(refusal));
        }
        return Observation(slot, observer);
    }

    Observation(Observation&& other) noexcept
        : slot_(other.slot_), observer_(std::exchange(other.observer_, nullptr)) {}
    Observation& operator=(Observation&&) = delete;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() {
        if (observer_ != nullptr) {
            slot_->remove(*observer_);
        }
    }

private:
    Observation(ObserverSlot<Observer>& slot, Observer& observer) noexcept
        : slot_(&slot), observer_(&observer) {}

    ObserverSlot<Observer>* slot_;
    Observer* observer_;  // null once moved from
};

}  // namespace base
