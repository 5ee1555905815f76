#pragma once
// A lock that is a file in the folder it guards. Only someone who may create files in that folder
// can hold it, and every way of reaching the folder (letter case, 8.3 names, another drive letter,
// a junction, a UNC path) meets the same file, so the file system decides which folder is which.
// The file is opened without any sharing and deleted when its handle closes, which the system
// does when the holder's process ends, however it ends; a file left by a power loss is simply
// opened again by the next taker.

#include <optional>
#include <string>

#include "base/result.h"
#include "win/unique_handle.h"

namespace tov {

class FolderLockFile {
public:
    // The lock, or nothing when another handle holds the file. Never waits. Fails when the file
    // cannot be made at all (a folder the caller may not write, a folder at that name).
    static Result<std::optional<FolderLockFile>> tryTake(const std::string& path);

    FolderLockFile(FolderLockFile&&) = default;
    FolderLockFile& operator=(FolderLockFile&&) = default;

private:
    explicit FolderLockFile(UniqueFileHandle file) : file_(std::move(file)) {}
    UniqueFileHandle file_;
};

}  // namespace tov
