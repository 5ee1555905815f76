#pragma once
// The files of a game folder that make its release: every regular file below the folder, less
// the exclusions, each path checked by the release's path rules (base/release_path_rules.h),
// sorted in byte order as the index lists them. A link, or anything else that is not a file or a
// folder, is refused: what a player installs must be the bytes that were packed.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "release_packer/folder_exclude.h"

namespace tov::packer {

Result<std::vector<std::string>> listReleaseFiles(const std::string& folder, const FolderExclusions& exclusions);

// A UTF-8 path as the file system's, and back.
std::filesystem::path nativePath(const std::string& utf8);
std::string utf8Path(const std::filesystem::path& path);

// Creates the folder and the folders above it that are missing.
Error createFolders(const std::string& folder);

}  // namespace tov::packer
