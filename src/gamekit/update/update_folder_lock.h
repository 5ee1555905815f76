#pragma once
// The update folder's lock (channel.lock in it): a check holds it from loading the channel's kept
// state to saving it, so that two checks at once (the timer's and the player's, or two instances
// of the game) decide one after the other and never write an older floor over a newer one. It is
// the system's lock of the file, released when the holder closes it or its process ends, however
// it ends; the empty file stays.

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {

inline constexpr std::string_view kUpdateFolderLockFileName = "channel.lock";
// A check holds the lock for the few milliseconds of deciding and keeping; far longer means a
// holder that is stuck.
inline constexpr std::chrono::milliseconds kUpdateFolderLockWait{10000};

class UpdateFolderLock {
public:
    // Waits up to `wait` for the lock of `updateFolder`.
    static Result<UpdateFolderLock> take(const std::string& updateFolder,
                                         std::chrono::milliseconds wait = kUpdateFolderLockWait);

private:
    explicit UpdateFolderLock(KitFile file) : file_(std::move(file)) {}
    KitFile file_;
};

}  // namespace tov::gamekit
