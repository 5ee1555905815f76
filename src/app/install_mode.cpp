#include "app/install_mode.h"

#include <string_view>

#include "win/dialog.h"

namespace tov {
namespace {

constexpr std::string_view kInstallFailedText =
    "Не удалось установить обновление. Прежняя версия и сохранения сохранены.\n\n";
constexpr int kInstallFailedExitCode = 1;

}  // namespace

int runInstallMode(const std::string& /*jobFilePath*/) {
    // This build has no installer yet: it refuses every job the way a failed install ends.
    showError(std::string(kInstallFailedText) + "install mode is not available in this build");
    return kInstallFailedExitCode;
}

}  // namespace tov
