#pragma once
// Timers that a thread waits on together with other events (a process, another timer), instead
// of a thread of their own per timer. waitForFirst tells which one came first.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "base/result.h"
#include "win/unique_handle.h"

namespace tov {

// A running timer; it is stopped and released when it is dropped.
class WaitableTimer {
public:
    // Signalled once `after` has passed, and from then on until it is dropped.
    static Result<WaitableTimer> oneShot(std::chrono::nanoseconds after);
    // Signalled every `period` (in whole milliseconds, at least one), first after one period.
    // Each wait that it ends takes the signal; ticks not taken in time are not added up.
    static Result<WaitableTimer> periodic(std::chrono::nanoseconds period);

    WaitableTimer(WaitableTimer&&) = default;
    WaitableTimer& operator=(WaitableTimer&&) = default;
    ~WaitableTimer();

    HANDLE handle() const { return timer_.get(); }

private:
    explicit WaitableTimer(UniqueKernelHandle timer) : timer_(std::move(timer)) {}
    UniqueKernelHandle timer_;
};

// Blocks until one of `objects` is signalled and returns its position; when several are, the
// first of them in the list. Fails with the system's error when the wait itself fails.
Result<std::size_t> waitForFirst(std::initializer_list<HANDLE> objects);

}  // namespace tov
