#pragma once
// A folder release's index as the kit's download, verify and repair use it: every file of the game
// folder with its size, SHA-256 and chunks, and the patches the chunk store offers.
// Read from the index's JSON by base/release_index.h (decodeFolderIndex), its digests as text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tov::gamekit {

struct FolderChunk {
    std::string sha256;  // of the uncompressed bytes, lower case
    std::uint32_t size = 0;
};

struct FolderFile {
    std::string path;  // relative, '/'-separated, checked by the path rules
    std::uint64_t size = 0;
    std::string sha256;
    std::vector<FolderChunk> chunks;  // in order; their sizes add up to size
};

struct FolderPatch {
    std::string from, to;
    std::uint64_t size = 0;
};

struct FolderIndex {
    std::string game;
    std::string version;
    std::uint32_t maxChunk = 0;     // "chunking"."max"
    std::vector<FolderFile> files;  // sorted by path, byte order
    std::vector<FolderPatch> patches;
};

// The installed version's index in the game folder root, and the names a game folder reserves.
inline constexpr std::string_view kInstalledIndexName = "tovellark-index.json";
inline constexpr std::string_view kReservedRootPrefix = ".tovellark-";

// The index in `bytes`, or an error of kind invalidInput (a path the rules refuse) or corrupt
// (anything else: not JSON, a member missing or of the wrong kind, sizes that do not add up, a
// chunk above the maximum, paths out of order or given twice).
Result<FolderIndex> decodeFolderIndex(std::string_view bytes);

}  // namespace tov::gamekit
