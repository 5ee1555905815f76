#pragma once
// A lock named across the whole machine, which the system drops when its holder's process ends,
// however it ends (a crash, TerminateProcess, a lost session). It is held by whoever made the
// named object: the object lives exactly as long as a handle to it is open, and a second taker,
// in this process or another, finds it already there.

#include <optional>
#include <string>

#include "base/result.h"
#include "win/unique_handle.h"

namespace tov {

class NamedLock {
public:
    // The lock, or nothing when someone else holds it (also when it belongs to another user, who
    // can see it but may not open it). Never waits.
    static Result<std::optional<NamedLock>> tryTake(const std::string& name);

    NamedLock(NamedLock&&) = default;
    NamedLock& operator=(NamedLock&&) = default;

private:
    explicit NamedLock(UniqueKernelHandle object) : object_(std::move(object)) {}
    UniqueKernelHandle object_;
};

}  // namespace tov
