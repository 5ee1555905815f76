#pragma once
// The install sequence: from a checked install job to the new game confirmed running, with each
// phase reported in the status file. Both executables are swapped with backup copies kept, and
// put back when the new game does not come up.

#include <chrono>
#include <string>

#include "base/error.h"
#include "base/install_journal.h"
#include "base/job.h"

namespace tov {

// How long the game that asked for the update may take to end.
inline constexpr std::chrono::nanoseconds kGameEndTimeout = std::chrono::seconds(90);
// How long the new game has to write its start-up receipt.
inline constexpr std::chrono::nanoseconds kStartupTimeout = std::chrono::seconds(120);

// Runs the whole install for `record` (a copy: its `stage` is set here once the staging directory
// exists). Returns the first failure unchanged; restores after a failed swap or start-up are
// best effort. The staging directory is gone when this returns, whatever the outcome.
//
// Meanwhile the staging directory holds the install's journal, so that a later start of the
// launcher can finish the story of an install whose process was ended half-way; `jobFolder` is
// where that start writes install-error.txt (none when empty). A journal write that fails before
// the swap ends the install with its error, since no swap may begin that a later start could not
// undo. A folder release's job (its `Kind` "folder") is installed by installFolderWithTimeouts.
Error installWithTimeouts(std::chrono::nanoseconds waitTimeout, std::chrono::nanoseconds startTimeout,
                          job record, const std::string& jobFolder = {});

// The journal that an install of `record` begins with: nothing swapped yet.
InstallJournal journalFor(const job& record, const std::string& jobFolder);

// installWithTimeouts with 90 s for the old game to end and 120 s for the new one to confirm.
Error install(job record, const std::string& jobFolder = {});

}  // namespace tov
