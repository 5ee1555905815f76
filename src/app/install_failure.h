#pragma once
// How a failed install is reported: to the game through the status file and install-error.txt,
// and to the player through the error dialog.

#include <string>
#include <string_view>

#include "app/launcher_modes.h"
#include "base/error.h"
#include "base/job.h"

namespace tov {

inline constexpr std::string_view kInstallErrorFileName = "install-error.txt";
// The player sees this followed directly by the error's text.
inline constexpr std::string_view kInstallFailedText =
    "Не удалось установить обновление. Прежняя версия и сохранения сохранены.\n\n";

// install-error.txt in the folder of the job file path exactly as it was given (a bare file name
// puts it in the current directory).
std::string installErrorPath(const std::string& jobFilePath);

// Reports `failure`: the "error" phase in the status file, but only when `decoded` (the job as it
// was read, without a stage) passes its checks, since a job that fails them names no file that
// may be trusted; then install-error.txt with the error's text alone; then the dialog, which
// returns once the player has closed it. Failures of the two writes are ignored: the dialog is
// shown whatever happens to them.
void reportFailedInstall(const std::string& jobFilePath, const job& decoded, const Error& failure,
                         const ShowErrorFunction& showErrorDialog);

}  // namespace tov
