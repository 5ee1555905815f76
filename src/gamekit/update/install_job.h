#pragma once
// The install job that requestUpdate hands to the launcher: made from the game's request and the
// running game, checked as the launcher checks it, and written beside the archive.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "gamekit/update/install_job_text.h"
#include "gamekit/update_request.h"

namespace tov::gamekit {

// The running game as the launcher sees it.
struct RunningGame {
    std::int64_t pid = 0;
    std::string executable;  // absolute path of the running Tovellark.exe
};

// The install job for `request`, checked so that the launcher accepts it, or an error that names
// what is wrong. Hashes are put in lower case.
Result<InstallJobFields> makeInstallJob(const UpdateRequest& request, const RunningGame& game);

// The folder job for a request with a staged folder (folder_install_job.cpp): the staged folder is a
// direct child of the game's folder named ".tovellark-staged-…", and the update files lie in the
// request's update folder.
Result<InstallJobFields> makeFolderInstallJob(const UpdateRequest& request, const RunningGame& game);

// The update files of `job`: beside its archive, or in a folder job's update folder.
UpdateFiles updateFilesOf(const InstallJobFields& job);

// Writes the job file beside the archive through a ".part" file, after removing the status file
// and install-error.txt of an earlier attempt, so that whatever is found there later belongs to
// this one (a failure they report is remembered first: failed_release_memory.h).
Error writeInstallJob(const InstallJobFields& job);

// writeInstallJob for a folder job: its staged index must be there.
Error writeFolderInstallJob(const InstallJobFields& job);

// TovellarkLauncher.exe in the folder of `gameExecutable`.
std::string launcherBeside(std::string_view gameExecutable);

}  // namespace tov::gamekit
