#pragma once
// The files that an install keeps in its staging folder besides the release: the journal of how
// far it got, and the lock file that it holds open while it lives.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/install_journal.h"
#include "base/result.h"

namespace tov {

inline constexpr std::string_view kJournalFileName = "install-journal.json";
inline constexpr std::string_view kInstallLockFileName = "install.lock";

std::string journalPath(const std::string& stagingFolder);
std::string installLockPath(const std::string& stagingFolder);

// Replaces the journal durably: written to ".part", flushed, and renamed over the old one with
// the rename written through, so that after a crash or a power loss the journal is either the
// previous one or this one, whole.
Error writeJournal(const std::string& stagingFolder, const InstallJournal& journal);

// writeJournal in its two halves, so that the slow one can be done ahead: the journal written to
// ".part" and flushed, and later the rename written through. Until the rename the journal in
// place is the one that counts.
Error prepareJournal(const std::string& stagingFolder, const InstallJournal& journal);
Error commitJournal(const std::string& stagingFolder);

// Removes a staging folder with everything in it, best effort. The journal goes first, so that a
// removal cut short leaves a folder that tells nothing to recover.
void removeStagingFolder(const std::string& stagingFolder);

// The journal, nothing when the folder has none, or the error when it cannot be read or trusted.
Result<std::optional<InstallJournal>> readJournal(const std::string& stagingFolder);

}  // namespace tov
