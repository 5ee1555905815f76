#pragma once
// A blocking call that the caller may stop waiting for: the work runs on a thread of its own, and
// the caller gets its result, or an error at once when `cancel` is requested or `deadline` passes.
// A call given up on runs on to its own end in the background and its result is dropped, so the
// work must own everything it touches (capture by value) and be bounded in time itself (network
// timeouts no longer than the time left). The two errors come back as ErrorKind::cancelled and
// ErrorKind::timedOut.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/result.h"

namespace tov::gamekit {

using Deadline = std::chrono::steady_clock::time_point;

template <class T>
Result<T> callWithin(std::function<Result<T>()> work, const std::stop_token& cancel, Deadline deadline,
                     const Error& cancelled, const Error& expired) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable_any done;
        std::optional<Result<T>> result;
    };
    if (cancel.stop_requested()) return Error(cancelled).withKind(ErrorKind::cancelled);
    auto shared = std::make_shared<Shared>();
    // An exception must not leave the detached thread (std::terminate would end the game): the
    // work's is its failure, and one while handing the result over leaves the caller to its deadline.
    std::thread([shared, work = std::move(work)]() noexcept {
        try {
            Result<T> result = [&]() -> Result<T> {
                try {
                    return work();
                } catch (const std::exception& e) {
                    return Error(std::string("unexpected failure: ") + e.what());
                } catch (...) {
                    return Error("unexpected failure");
                }
            }();
            std::lock_guard lock(shared->mutex);
            shared->result.emplace(std::move(result));
            shared->done.notify_all();
        } catch (...) {
        }
    }).detach();
    std::unique_lock lock(shared->mutex);
    const bool finished = shared->done.wait_until(lock, cancel, deadline, [&] { return shared->result.has_value(); });
    if (finished) return std::move(*shared->result);
    return cancel.stop_requested() ? Error(cancelled).withKind(ErrorKind::cancelled)
                                   : Error(expired).withKind(ErrorKind::timedOut);
}

}  // namespace tov::gamekit
