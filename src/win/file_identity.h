#pragma once
// Which file a path leads to: the same file keeps its identity when it is renamed or moved within
// its volume. The file system's number for it alone is not enough, since some file systems give a
// deleted file's number to the next new one; its size and last write time go with it, so that a
// file made since, or an old file written to, does not pass for the one that was recorded.

#include <string>

#include "base/result.h"

namespace tov {

// The volume's serial number, the file's index, its size and its last write time, in hexadecimal
// ("vvvvvvvv-iiiiiiiiiiiiiiii-ssssssssssssssss-tttttttttttttttt").
// A path that leads nowhere gives the "does not exist" error.
Result<std::string> fileIdentity(const std::string& path);

// Which folder a path leads to, however it is spelt: the volume's serial number and the folder's
// index ("vvvvvvvv-iiiiiiiiiiiiiiii"). A folder keeps both while it exists.
Result<std::string> folderIdentity(const std::string& path);

// True when both paths lead to the same existing folder; false when either cannot be asked.
bool sameFolder(const std::string& a, const std::string& b);

// fileIdentity, or empty when the path leads nowhere or cannot be asked.
std::string identityOrNone(const std::string& path);

}  // namespace tov
