#pragma once
// The journal of an install: how far it got, and what a later start needs to finish its story
// when the process that ran it was ended (killed, crashed, powered off) before its end. It lives
// in the install's own staging folder; writing it durably is the Windows layer's.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tov {

// The steps in the order in which an install goes through them. Each is recorded before the step
// begins, so a journal never claims less than what may already have happened on disk.
enum class InstallProgress {
    unpacking,         // the game folder is untouched
    swappingGame,      // the game executable's replacement has begun
    swappingLauncher,  // the game executable is replaced; the launcher executable's has begun
    confirming,        // both are replaced; the new game is being started and awaited
    confirmed,         // the new game confirmed its start-up: the new version stays
};

std::string_view progressName(InstallProgress progress);
std::optional<InstallProgress> progressNamed(std::string_view name);

struct InstallJournal {
    InstallProgress progress = InstallProgress::unpacking;
    std::string target;     // the game executable being replaced
    std::string version;    // the version being installed
    std::string ack;        // the start-up receipt the new game writes
    std::string status;     // the status file, or empty when the game asked for none
    std::string jobFolder;  // where install-error.txt goes, or empty when unknown
    // The identities of the files involved (as the file system numbers them; a rename keeps a
    // file's identity), recorded before the swap begins: the extracted new executables and the
    // old ones they replace (empty when there was none). Recovery moves a file only when it is
    // still the one this install put or found there, so a journal overtaken by later events,
    // such as another install, never undoes what it did not do.
    std::string newGameId;
    std::string oldGameId;
    std::string newLauncherId;
    std::string oldLauncherId;

    bool operator==(const InstallJournal&) const = default;
};

// One compact JSON object, members in ascending order of their keys.
std::string encodeJournal(const InstallJournal& journal);

// Reads what encodeJournal wrote. Unknown members are skipped; a missing or unknown "progress",
// a missing "target" or a member of the wrong kind is refused, since a journal that cannot be
// trusted must not decide which executables are put back.
Result<InstallJournal> decodeJournal(std::string_view bytes);

}  // namespace tov
