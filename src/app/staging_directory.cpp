#include "app/staging_directory.h"

#include <utility>

#include "app/install_journal_file.h"
#include "base/winpath.h"
#include "win/file_ops.h"

namespace tov {

std::string stagingPrefix(const job& record) {
    std::string prefix(kStagingPrefix);
    if (!record.Status.empty()) prefix += winpath::lastElement(record.Status) + "-";
    return prefix;
}

Result<StagingDirectory> StagingDirectory::createFor(const job& record) {
    Result<std::string> path = makeUniqueDirectory(winpath::folderPart(record.Target), stagingPrefix(record));
    if (!path) return path.error();
    StagingDirectory staging(std::move(*path));
    // Kept when let go: recovery tells an ended install (a free lock file) from one that never took it.
    Result<LockFile> lock = LockFile::take(installLockPath(staging.path_), LockFile::Afterwards::kept);
    if (!lock) return lock.error();
    staging.lock_.emplace(std::move(*lock));
    return staging;
}

StagingDirectory::StagingDirectory(StagingDirectory&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::exchange(other.lock_, std::nullopt)) {}

void StagingDirectory::keep() {
    if (lock_) lock_->release();
    path_.clear();
}

StagingDirectory::~StagingDirectory() {
    if (path_.empty()) return;
    // The journal goes while the lock is still held: a start that finds the lock free must never
    // find this install's journal and take it for an interrupted one.
    (void)removePath(journalPath(path_));
    if (lock_) lock_->release();
    removeStagingFolder(path_);
}

}  // namespace tov
