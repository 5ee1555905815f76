#pragma once
// Where a folder release's files lie on disk: an index path ('/'-separated) under a game folder,
// and the update's own folders in the game folder's root, on its volume so the install is renames.

#include <filesystem>
#include <string>
#include <string_view>

namespace tov::gamekit {

// `relative` (an index path) under `folder`, with this system's separator.
std::string pathUnder(const std::string& folder, std::string_view relative);

// The staged folder of `version`: what the launcher's folder install takes.
std::string stagedFolderOf(const std::string& gameFolder, std::string_view version);
inline constexpr std::string_view kStagedFolderPrefix = ".tovellark-staged-";

// The verified chunks fetched for `version`, kept until its files are staged, so a download that
// stopped goes on where it was.
std::string chunkCacheOf(const std::string& gameFolder, std::string_view version);

// The record of the installed files' identities (folder_file_record.h).
std::string fileRecordOf(const std::string& gameFolder);

// A UTF-8 path as the standard library takes it on every system.
std::filesystem::path fsPath(const std::string& utf8);

}  // namespace tov::gamekit
