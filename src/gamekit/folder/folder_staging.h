#pragma once
// The whole of a folder download once its index is in hand: decode it, plan, check the disk,
// fetch the missing chunks, build the staged folder, keep the record; the same for a repair.
// Portable: the chunk source is the only way out, so it runs natively against a store folder.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamekit/folder/chunk_source.h"
#include "gamekit/folder_release.h"

namespace tov::gamekit {

// Success when `indexBytes` are what the manifest binds; otherwise an error of kind untrusted.
Error checkIndexBinding(std::string_view indexBytes, const ReleaseFolder& folder);

struct FolderStagingJob {
    std::string_view indexBytes;      // already bound by the manifest (or the installed index, for a repair)
    std::vector<std::string> repair;  // a repair's paths; empty for a download
    const FolderDownloadOptions* options = nullptr;
};

Result<StagedFolderRelease> stageFolder(const FolderStagingJob& job, ChunkSource& source);

// The game folder's installed index, byte for byte; isNotExist when it has none.
Result<std::string> readInstalledIndex(const std::string& gameFolder);

}  // namespace tov::gamekit
