#pragma once
// The entries of a folder whose names match a pattern.

#include <string>
#include <vector>

#include "base/result.h"

namespace tov {

struct FolderEntry {
    std::string name;
    bool isDirectory = false;  // a real folder, not a link to one
};

// The entries of `folder` matching `pattern` (with the system's wildcards), "." and ".." left
// out. A folder without a match gives none; a folder that cannot be listed gives the error.
Result<std::vector<FolderEntry>> listFolder(const std::string& folder, const std::string& pattern);

}  // namespace tov
