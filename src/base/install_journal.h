#pragma once
// The journal of an install: how far it got, and what a later start needs to finish its story
// when the process that ran it was ended (killed, crashed, powered off) before its end. It lives
// in the install's own staging folder; writing it durably is the Windows layer's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace tov {

// The steps in the order in which an install goes through them. Each that is recorded is recorded
// before the step begins, so a journal never claims less than what may already have happened on
// disk. From "swapping-game" until the confirmation the files themselves tell how far the swap
// got: the two steps between are recorded only by earlier launchers, and taken as that one.
enum class InstallProgress {
    unpacking,         // the game folder is untouched
    swappingGame,      // the game executable's replacement has begun
    swappingLauncher,  // the game executable is replaced; the launcher executable's has begun
    confirming,        // both are replaced; the new game is being started and awaited
    confirmed,         // the new game confirmed its start-up: the new version stays
};

std::string_view progressName(InstallProgress progress);
std::optional<InstallProgress> progressNamed(std::string_view name);

// One file of a folder release's swap, at its path relative to the game folder. The swap moves
// every old file (replaced or removed) into the backup folder and every new one (replacing or
// added) from the staged folder into place, in the journal's order; the undo does the reverse in
// the reverse order. Each move is one rename, so where a file lies tells whether it was moved.
enum class FolderMoveKind : char { replace = 'r', add = 'a', remove = 'd' };

struct FolderMove {
    FolderMoveKind kind = FolderMoveKind::replace;
    std::string path;

    bool hasOld() const { return kind != FolderMoveKind::add; }
    bool hasNew() const { return kind != FolderMoveKind::remove; }
    bool operator==(const FolderMove&) const = default;
};

struct InstallJournal {
    InstallProgress progress = InstallProgress::unpacking;
    std::string target;     // the game executable being replaced
    std::string version;    // the version being installed
    std::string ack;        // the start-up receipt the new game writes
    std::string status;     // the status file, or empty when the game asked for none
    std::string jobFolder;  // where install-error.txt goes, or empty when unknown
    // When the install began, in microseconds since 1970 (UTC): recovery takes interrupted
    // installs in the order in which they began. Empty in journals of earlier launchers.
    std::string created;
    // The SHA-256 of the files involved, recorded before the swap begins: the extracted new
    // executables and the old ones they replace (empty when there was none). Recovery moves a
    // file only when it still holds the bytes this install put or found there, so a journal
    // overtaken by later events, such as another install, never undoes what it did not do. The
    // bytes decide, not the file system's number for a file, which FAT32 and exFAT change when
    // a file is renamed.
    std::string newGameSha256;
    std::string oldGameSha256;
    std::string newLauncherSha256;
    std::string oldLauncherSha256;
    // What earlier launchers recorded instead (volume, file index, size, write time); read, never
    // written, so that their journals are still recovered where those identities hold (NTFS).
    std::string newGameId;
    std::string oldGameId;
    std::string newLauncherId;
    std::string oldLauncherId;
    // A folder release's install ("folder"; empty for the two executables): the kit's staged
    // folder and the moves of its swap, written before the swap begins.
    std::string kind;
    std::string staged;
    std::vector<FolderMove> moves;

    bool operator==(const InstallJournal&) const = default;
};

// One compact JSON object, members in ascending order of their keys; the identities of earlier
// launchers are not written. A folder install's journal also has "files" (an array of strings,
// each a move's kind letter, ":" and its path), "kind" and "staged"; the two executables' has not.
std::string encodeJournal(const InstallJournal& journal);

// Reads what encodeJournal wrote. Unknown members are skipped; a missing or unknown "progress",
// a missing "target" or a member of the wrong kind is refused, since a journal that cannot be
// trusted must not decide which executables are put back.
Result<InstallJournal> decodeJournal(std::string_view bytes);

// The install job's own rules for the files that recovery writes or deletes: the target is an
// absolute path to Tovellark.exe, the receipt ("ack-…") and the status file ("status-…", when
// there is one) lie in one update folder, install-error.txt goes to an absolute folder, and the
// version is not empty. A folder install's staged folder is a ".tovellark-staged-…" child of the
// target's folder and its paths stay inside the game folder. The staging folder lies where the game can write, so a journal is checked
// again as a job is before anything is done on its word.
Error validateJournal(const InstallJournal& journal);

}  // namespace tov
