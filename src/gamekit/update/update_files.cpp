#include "gamekit/update_files.h"

#include "base/winpath.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/channel_state.h"
#include "gamekit/update/update_folder_lock.h"

namespace tov::gamekit {

bool isUpdateFileName(std::string_view name) {
    for (std::string_view own : {kInstallJobFileName, kReceiptFileName, kStatusFileName, kInstallErrorFileName,
                                 kFailedReleaseFileName, kKeptKeysFileName, kChannelStateFileName,
                                 kUpdateFolderLockFileName}) {
        if (name == own || name == partPathOf(std::string(own))) return true;
    }
    return false;
}

UpdateFiles updateFilesBeside(std::string_view archive) {
    const std::string folder = winpath::folderPart(archive);
    return UpdateFiles{
        .job = winpath::join(folder, kInstallJobFileName),
        .receipt = winpath::join(folder, kReceiptFileName),
        .status = winpath::join(folder, kStatusFileName),
        .installError = winpath::join(folder, kInstallErrorFileName),
    };
}

}  // namespace tov::gamekit
