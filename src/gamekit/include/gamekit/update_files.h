#pragma once
// The files of one update, all in the folder of the downloaded archive: the launcher checks that
// the receipt and the status file lie beside the archive, and writes install-error.txt beside the
// job. The names are fixed, so a game that restarts after an update finds them again from the
// archive's path alone.

#include <string>
#include <string_view>

namespace tov::gamekit {

inline constexpr std::string_view kInstallJobFileName = "update-job.json";
inline constexpr std::string_view kReceiptFileName = "ack-update.txt";
inline constexpr std::string_view kStatusFileName = "status-update.json";
// The launcher's own name for the file that holds the text of a failed install.
inline constexpr std::string_view kInstallErrorFileName = "install-error.txt";

// The kit's memory of the highest version whose install failed, so that it is not offered again.
inline constexpr std::string_view kFailedReleaseFileName = "failed-release.txt";

// True for the name of a file the update or the channel keeps in the archive's folder (or its
// ".part" file), in any case of its letters, which no download may take.
bool isUpdateFileName(std::string_view name);

struct UpdateFiles {
    std::string job;           // the install job handed to the launcher
    std::string receipt;       // the start-up receipt the new game writes
    std::string status;        // the launcher's reports on the install
    std::string installError;  // the launcher's text of a failed install
};

// The update files beside `archive` (a Windows path; separators become '\').
UpdateFiles updateFilesBeside(std::string_view archive);

}  // namespace tov::gamekit
