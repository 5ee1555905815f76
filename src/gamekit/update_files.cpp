/*
 * Places an install's job, receipt, status and error files in the archive's folder by joining that
 * folder with each fixed name.
 */
#include "gamekit/update_files.h"

#include "base/winpath.h"

namespace tov::gamekit {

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
