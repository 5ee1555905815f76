#include "win/waitable_timer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "win/system_error.h"

namespace tov {
namespace {

// Waitable timers count in units of 100 ns; a negative due time is relative to now.
constexpr std::int64_t kNanosecondsPerTimerUnit = 100;

LARGE_INTEGER relativeDueTime(std::chrono::nanoseconds after) {
    const std::int64_t ns = std::max<std::int64_t>(after.count(), 0);
    // Rounded up, so the timer never fires before `after` has passed.
    LARGE_INTEGER due{};
    due.QuadPart = -((ns + kNanosecondsPerTimerUnit - 1) / kNanosecondsPerTimerUnit);
    return due;
}

Result<UniqueKernelHandle> armed(BOOL manualReset, std::chrono::nanoseconds dueAfter, LONG periodMs) {
    UniqueKernelHandle timer(CreateWaitableTimerW(nullptr, manualReset, nullptr));
    if (!timer) return systemError("create timer", GetLastError());
    const LARGE_INTEGER due = relativeDueTime(dueAfter);
    if (!SetWaitableTimer(timer.get(), &due, periodMs, nullptr, nullptr, FALSE)) {
        return systemError("set timer", GetLastError());
    }
    return timer;
}

}  // namespace

Result<WaitableTimer> WaitableTimer::oneShot(std::chrono::nanoseconds after) {
    // Manual reset: once fired it stays signalled, however often it is waited on.
    Result<UniqueKernelHandle> timer = armed(TRUE, after, 0);
    if (!timer) return timer.error();
    return WaitableTimer(std::move(*timer));
}

Result<WaitableTimer> WaitableTimer::periodic(std::chrono::nanoseconds period) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(period).count();
    const LONG periodMs = static_cast<LONG>(std::clamp<decltype(period)::rep>(ms, 1, MAXLONG));
    // Auto reset: each wait that it ends takes the tick.
    Result<UniqueKernelHandle> timer = armed(FALSE, std::chrono::milliseconds(periodMs), periodMs);
    if (!timer) return timer.error();
    return WaitableTimer(std::move(*timer));
}

WaitableTimer::~WaitableTimer() {
    if (timer_) CancelWaitableTimer(timer_.get());
}

Result<std::size_t> waitForFirst(std::initializer_list<HANDLE> objects) {
    const std::vector<HANDLE> handles(objects);
    const DWORD result =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (result < WAIT_OBJECT_0 + handles.size()) return std::size_t{result - WAIT_OBJECT_0};
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + handles.size()) {
        return std::size_t{result - WAIT_ABANDONED_0};
    }
    return systemError("wait for events", result == WAIT_FAILED ? GetLastError() : result);
}

}  // namespace tov
