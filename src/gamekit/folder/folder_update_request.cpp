/*
 * Builds the launcher's update request for a staged folder release.
 */
#include "gamekit/folder_release.h"

namespace tov::gamekit {

UpdateRequest updateRequestForFolder(const StagedFolderRelease& staged, const std::string& updateFolder) {
    // Archive fields stay empty: the staged folder and its index's digest stand in for them.
    return UpdateRequest{
        .archive = {},
        .archiveSha256 = {},
        .executableSha256 = {},
        .version = staged.version,
        .stagedFolder = staged.stagedFolder,
        .stagedIndexSha256 = staged.indexSha256,
        .updateFolder = updateFolder,
    };
}

}  // namespace tov::gamekit
