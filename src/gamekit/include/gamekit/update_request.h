#pragma once
// The game's side of starting an update: hand the downloaded release to the launcher.
//
//   Result<UpdateFiles> started = requestUpdate({archive, sha256, executableSha256, version});
//   if (!started) show(started.error().text());
//   else quitTheGame();   // the launcher waits up to 90 s for this process to end
//
// Every file written lies in the archive's folder.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "gamekit/update_files.h"

namespace tov::gamekit {

struct UpdateRequest {
    std::string archive;           // absolute path of the downloaded release archive
    std::string archiveSha256;     // the manifest's "sha256"; either letter case
    std::string executableSha256;  // the manifest's "executable_sha256"; either letter case
    std::string version;           // the manifest's "version": what the new game confirms with
    // A folder release instead of an archive (folder_release.h: updateRequestForFolder): the
    // staged folder, the SHA-256 of its tovellark-index.json, and the folder that receives the
    // job, status file and receipt. `archive` and its hashes are then left empty.
    std::string stagedFolder{};
    std::string stagedIndexSha256{};
    std::string updateFolder{};
};

// What a second request gets while the launcher of the first still runs.
inline constexpr std::string_view kUpdateAlreadyRequested =
    "an update was already requested: the launcher installs it once the game has ended";

// Windows only. Writes the install job for this process and starts TovellarkLauncher.exe from the
// game folder with "--install" and the job's path. On success the game should end soon: the
// launcher installs once this process has ended. Returns where the launcher will report.
// While the launcher of an earlier request from this process still runs, a second request (the
// player pressing "Update" twice) is refused with kUpdateAlreadyRequested and writes nothing.
Result<UpdateFiles> requestUpdate(const UpdateRequest& request);

}  // namespace tov::gamekit
