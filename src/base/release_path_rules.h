#pragma once
// The rules for a file's path inside a game folder release: checked by the packer when it packs,
// and again by the kit and the launcher when they read an index, so that no path of an index can
// leave the game folder, name a device, or mean two files on a case-insensitive file system.
//
// A path is relative and '/'-separated, UTF-8, at most kMaxReleasePathBytes bytes. Each refusal has
// its own text, which names the path.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tov {

inline constexpr std::size_t kMaxReleasePathBytes = 240;
// The installed version's index, in the game folder's root.
inline constexpr std::string_view kInstalledIndexFileName = "tovellark-index.json";
// Every root name that begins with this is the launcher's or the kit's own (staging, lock).
inline constexpr std::string_view kReservedRootPrefix = ".tovellark-";

// Checks one path against the rules; the error names it.
Error checkReleasePath(std::string_view path);

// Checks what only a whole list can break: no two paths equal under simple case folding, and no
// path that is a folder of another ("a" and "a/b"), also under case folding. Each path must
// already pass checkReleasePath.
Error checkReleasePathSet(const std::vector<std::string_view>& paths);

// The path under simple case folding, as the two checks above compare paths; for callers that keep
// their own sets (the packer's exclude list, the kit's seeds).
std::u32string foldedReleasePath(std::string_view path);

}  // namespace tov
