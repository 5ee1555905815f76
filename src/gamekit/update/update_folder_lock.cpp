/*
 * Takes the update folder's lock by opening its lock file and retrying a non-blocking lock until
 * it succeeds or the wait runs out. The returned object owns the open file, and keeping that file
 * open is what holds the lock.
 */
#include "gamekit/update/update_folder_lock.h"

#include <thread>

namespace tov::gamekit {
namespace {

// Short against the milliseconds a holder keeps the lock.
constexpr std::chrono::milliseconds kRetryPause{5};

}  // namespace

Result<UpdateFolderLock> UpdateFolderLock::take(const std::string& updateFolder, std::chrono::milliseconds wait) {
    const std::string path = joinPath(updateFolder, kUpdateFolderLockFileName);
    // Failing to open is an error at once; only a lock held elsewhere leads to waiting.
    Result<KitFile> file = KitFile::open(path, KitFile::Mode::Lock);
    if (!file) return file.error();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        Result<bool> locked = file->tryLock();
        if (!locked) return locked.error();
        if (*locked) return UpdateFolderLock(std::move(file).value());
        // Checked after each try, so a zero wait still makes one attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            return Error("the update folder " + updateFolder + " is held by another update check for more than " +
                         std::to_string(wait.count()) + " ms");
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace tov::gamekit
