#pragma once
// Folders as trees: making every missing folder of a path, listing every file below a folder, and
// removing the empty folders that a moved file leaves behind.

#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tov {

// Makes `folder` and every missing folder above it. A folder already there counts as made.
Error createFolders(const std::string& folder);

// The paths of every file below `folder`, relative to it, '/'-separated, in no particular order.
// Links are listed as files, never followed.
Result<std::vector<std::string>> listFilesBelow(const std::string& folder);

// Removes the folder of `path` and each folder above it while they are empty, up to `root`
// (not included), which `path` lies below. Stops at the first that is not empty.
void removeEmptyFoldersAbove(const std::string& root, const std::string& path);

}  // namespace tov
