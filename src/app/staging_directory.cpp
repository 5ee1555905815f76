#include "app/staging_directory.h"

#include <utility>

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
    return StagingDirectory(std::move(*path));
}

StagingDirectory::StagingDirectory(StagingDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}

StagingDirectory::~StagingDirectory() {
    if (!path_.empty()) (void)removeTree(path_);
}

}  // namespace tov
