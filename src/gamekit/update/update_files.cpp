/*
 * Knows the names of every file the kit keeps in the update folder, so a download cannot take one
 * of them. It also lays out an install's four report files in the archive's folder.
 */
#include "gamekit/update_files.h"

#include "base/casefold.h"
#include "base/winpath.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/channel_state.h"
#include "gamekit/update/check_schedule.h"
#include "gamekit/update/download_record.h"
#include "gamekit/update/kept_validators.h"
#include "gamekit/update/rollout.h"
#include "gamekit/update/update_folder_lock.h"

namespace tov::gamekit {

bool isUpdateFileName(std::string_view name) {
    // The install's files and the channel's kept state. Windows file names ignore case, so a
    // download named "Channel-State.JSON" would be the same file.
    for (std::string_view own :
         {kInstallJobFileName, kReceiptFileName, kStatusFileName, kInstallErrorFileName, kFailedReleaseFileName,
          kKeptKeysFileName, kChannelStateFileName, kKeptManifestFileName, kValidatorsFileName, kCheckScheduleFileName,
          kRolloutBucketFileName, kDownloadRecordFileName, kUpdateFolderLockFileName}) {
        // Compared without regard to case, against each own name and against the name partPathOf
        // derives from it.
        if (equalFold(name, own) || equalFold(name, partPathOf(std::string(own)))) return true;
    }
    return false;
}

UpdateFiles updateFilesBeside(std::string_view archive) {
    // All four paths share the archive's folder, so the job and its reports sit beside the
    // download.
    const std::string folder = winpath::folderPart(archive);
    return UpdateFiles{
        .job = winpath::join(folder, kInstallJobFileName),
        .receipt = winpath::join(folder, kReceiptFileName),
        .status = winpath::join(folder, kStatusFileName),
        .installError = winpath::join(folder, kInstallErrorFileName),
    };
}

}  // namespace tov::gamekit
