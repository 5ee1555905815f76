#pragma once
// What the launcher needs of a folder release's index: each file's path, size and SHA-256, from an
// index decoded and checked by the index's own rules (paths included). Read from the staged folder
// (the new version's) and from the game folder (the installed version's).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tov {

// The installed version's index in the game folder's root, and the new one's in the staged folder.
inline constexpr std::string_view kIndexFileName = "tovellark-index.json";
// An index is never larger; a larger file is refused unread.
inline constexpr std::size_t kMaxIndexFileSize = 64 * 1024 * 1024;

struct FolderIndexFile {
    std::string path;  // relative, '/'-separated, passes the path rules
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
};

// The files of the index `bytes`, sorted by path; the index's error when it is refused.
Result<std::vector<FolderIndexFile>> decodeFolderIndex(std::string_view bytes);

// True when the two paths name one file on a case-insensitive file system.
bool sameFolderPath(std::string_view a, std::string_view b);

}  // namespace tov
