#pragma once
// What a folder download will do, decided before its first request: which files of the new index
// the game folder already has, which it must build in the staged folder, where each chunk of
// those comes from (a file of the game folder that holds it, the chunks fetched earlier, or the
// store), and so the bytes to fetch and to write, for progress and the disk-space check.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "gamekit/folder/folder_file_record.h"
#include "gamekit/folder/folder_index.h"

namespace tov::gamekit {

// A chunk held by a file of the game folder whose content is known (its SHA-256 is its index's).
struct SeedPlace {
    std::string file;  // absolute path
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

// A chunk to fetch as a patch of a chunk the game folder holds, smaller than the chunk itself.
struct PlannedPatch {
    FolderPatch patch;
    SeedPlace from;
};

struct FolderPlan {
    std::vector<std::size_t> filesToBuild;        // positions in the new index's files
    std::map<std::string, SeedPlace> seeds;       // chunk SHA-256 -> where the game folder holds it
    std::vector<FolderChunk> chunksToFetch;       // each chunk once, neither seeded nor fetched before
    std::map<std::string, PlannedPatch> patches;  // chunk SHA-256 -> the patch to fetch it as
    std::uint64_t bytesToFetch = 0;               // their uncompressed sizes (a patch's own size): at most what travels
    std::uint64_t bytesToWrite = 0;               // the files to build
};

struct FolderPlanInput {
    const FolderIndex* next = nullptr;       // the release to stage
    const FolderIndex* installed = nullptr;  // the game folder's tovellark-index.json, when it has one
    std::string gameFolder;
    std::string stagedFolder;  // files already staged there whole are not built again
    std::string chunkCache;    // chunks fetched before are not fetched again
    // Files of the new index to build whatever the game folder holds (a repair), by path; empty
    // for a download, which builds every file the game folder does not hold as the index says.
    std::vector<std::string> onlyPaths;
};

// The plan; files are hashed only where the record does not know them.
Result<FolderPlan> planFolderStaging(const FolderPlanInput& input, FolderFileRecord& record);

}  // namespace tov::gamekit
