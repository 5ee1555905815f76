#pragma once
// Builds the files of a plan in the staged folder: each chunk from the game folder's file that
// holds it (checked, since a seed is never trusted), else from the chunk cache (checked again),
// else fetched now. Each file is checked whole against its index entry and flushed; the new index
// goes in last, byte for byte as the manifest bound it.

#include <string>
#include <string_view>

#include "base/error.h"
#include "gamekit/folder/chunk_fetcher.h"
#include "gamekit/folder/folder_file_record.h"
#include "gamekit/folder/folder_plan.h"

namespace tov::gamekit {

struct StagingInput {
    const FolderIndex* index = nullptr;
    std::string_view indexBytes;
    const FolderPlan* plan = nullptr;
    std::string stagedFolder;
    std::string chunkCache;
};

// Removes from the staged folder whatever the index does not list (what an earlier run of
// another plan left), so the folder holds only what the launcher accepts.
Error sweepStagedFolder(const std::string& stagedFolder, const FolderIndex& index);

// Builds every file of the plan; the record learns each staged file's identity, which the
// launcher's renames keep, so the next update need not hash it.
Error buildStagedFiles(const StagingInput& input, ChunkSource& source, FolderFileRecord& record, TransferCounters& counters);

}  // namespace tov::gamekit
