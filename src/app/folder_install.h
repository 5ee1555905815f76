#pragma once
// The install of a folder release: the job names the kit's staged folder (the new and changed
// files and the new index) in place of an archive. It shares the two executables' install's path:
// the status reports, the staging folder with its journal and lock, the wait for the old game, the
// start-up confirmation and the way a failure is reported. Its swap is the folder swap
// (app/folder_swap.h): every old file is kept in the staging folder's backup folder until the new
// game has confirmed its start-up, and put back, every one of them, when it does not.

#include <chrono>
#include <string>

#include "base/error.h"
#include "base/job.h"

namespace tov {

// As installWithTimeouts (app/install_sequence.h), for a job whose `Kind` is "folder". After the
// confirmation the backup folder and the staged folder are removed; after a failed start-up the
// staged folder goes with the new files put back into it; after any other failure it is left.
// An undo that could not put every old file back leaves the staging folder and its journal for
// the next start, which finishes it.
Error installFolderWithTimeouts(std::chrono::nanoseconds waitTimeout, std::chrono::nanoseconds startTimeout,
                                job record, const std::string& jobFolder);

}  // namespace tov
