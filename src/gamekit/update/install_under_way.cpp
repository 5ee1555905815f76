/*
 * Tells whether the launcher's last install is still going: its version while the status is in one
 * of four phases and install-error.txt is empty or missing, otherwise no version. A failure to
 * read either file is returned as an error.
 */
#include "gamekit/update/install_under_way.h"

#include "gamekit/platform/kit_file.h"
#include "gamekit/install_error.h"
#include "gamekit/update_files.h"
#include "gamekit/update_status.h"

namespace tov::gamekit {

Result<std::optional<std::string>> installUnderWay(const std::string& updateFolder) {
    Result<UpdateStatus> status = readUpdateStatus(joinPath(updateFolder, kStatusFileName));
    if (!status) return status.error();
    switch (status->phase) {
        case UpdatePhase::Preparing:
        case UpdatePhase::Ready:
        case UpdatePhase::Installing:
        case UpdatePhase::Starting: break;
        // Any other phase, Complete and Error among them, means nothing is under way.
        default: return std::optional<std::string>();
    }
    // install-error.txt already tells that it is over.
    Result<std::string> installError = readInstallError(joinPath(updateFolder, kInstallErrorFileName));
    if (!installError) return installError.error();
    // readInstallError gives empty text for a missing file, so only a non-empty report ends the
    // install.
    if (!installError->empty()) return std::optional<std::string>();
    return std::optional(status->version);
}

}  // namespace tov::gamekit
