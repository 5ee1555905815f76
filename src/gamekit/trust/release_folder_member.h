#pragma once
// The manifest's "folder" member: the index of a whole-folder release, bound by its size and
// SHA-256, and the chunk store's URL.

#include <string_view>

#include "base/json_reader.h"
#include "base/result.h"
#include "gamekit/release.h"

namespace tov::gamekit {

// The object that `reader` stands before, its URLs resolved against `manifestUrl`. Refused: not
// an object, a member missing or of the wrong kind, an index size of 0 or above the index's limit,
// a digest that is not 64 hexadecimal digits, a URL that cannot be resolved safely, a chunk store
// URL that does not end in '/'.
Result<ReleaseFolder> readReleaseFolder(json::Reader& reader, std::string_view manifestUrl);

// The largest index a kit reads: far above any game's (a million files), and what it holds in memory.
inline constexpr std::uint64_t kMaxFolderIndexBytes = std::uint64_t(64) << 20;

}  // namespace tov::gamekit
