#include "app/install_recovery.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/executable_swap.h"
#include "app/folder_swap.h"
#include "app/install_failure.h"
#include "app/install_journal_file.h"
#include "app/staging_directory.h"
#include "app/startup_confirmation.h"
#include "app/status_file.h"
#include "base/release_names.h"
#include "base/status_record.h"
#include "base/winpath.h"
#include "win/file_identity.h"
#include "win/file_ops.h"
#include "win/file_replace.h"
#include "win/folder_listing.h"
#include "win/held_file.h"
#include "win/lock_file.h"
#include "win/sha256.h"

namespace tov {
namespace {

// Every name that an install or a recovery leaves in the game folder begins with this.
constexpr std::string_view kOwnEntriesPattern = ".tovellark-*";
// What a file that is there but cannot be read now is taken for: it matches no recorded digest,
// and a swap state with it in play is unknown.
constexpr std::string_view kUnreadable = "unreadable";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool exists(const std::string& path) { return statPath(path).ok(); }

// Where an executable that the install may have moved stands now.
enum class SwapState {
    oldInPlace,          // the old executable never left its path, or was put back before
    oldInPlaceWithCopy,  // the same, with its backup copy made (a second name of the same bytes)
    oldAsBackup,         // cut off between two renames: the path is empty, the old file is the backup copy
    newInPlace,          // the new executable is in place, the old one is its backup copy
    newWithoutOld,       // the new executable is in place, with no backup copy of ours to bring back
    overtaken,           // the path holds a file that is neither: later events own it
    unknown,             // a file there could not be read now (held by a scanner, say): judged later
};

struct Executable {
    std::string path;
    std::string newRecord;  // what the journal recorded of the new file, and of the old one
    std::string oldRecord;  // (empty when there was none)
    WhenRunning whenRunning;
};

// How a journal recorded its files: by their SHA-256, or, in journals of earlier launchers, by
// the file system's identity.
enum class RecordKind { sha256, identity };

RecordKind recordKindOf(const InstallJournal& journal) {
    return journal.newGameSha256.empty() && !journal.newGameId.empty() ? RecordKind::identity : RecordKind::sha256;
}

// What stands at `path`, in the terms of the journal's records: empty when nothing does.
std::string recordOf(const std::string& path, RecordKind kind) {
    Result<std::string> record = kind == RecordKind::identity ? fileIdentity(path) : digest(path);
    if (record) return *record;
    return isNotExist(record.error()) ? std::string() : std::string(kUnreadable);
}

// The bytes decide. When the old and the new executable are byte for byte the same (a launcher
// unchanged between two releases), the file in place is the old one whichever was moved, so
// nothing is moved; a backup copy of the same bytes is only dropped, as a restore would use it up.
SwapState swapStateOf(const Executable& executable, RecordKind kind) {
    const std::string atPath = recordOf(executable.path, kind);
    const std::string atBackup = executable.oldRecord.empty() ? std::string() : recordOf(backupPath(executable.path), kind);
    if (atPath == kUnreadable || atBackup == kUnreadable) return SwapState::unknown;
    const bool ownBackup = !executable.oldRecord.empty() && atBackup == executable.oldRecord;
    if (atPath.empty()) return ownBackup ? SwapState::oldAsBackup : SwapState::oldInPlace;
    if (atPath == executable.oldRecord) return ownBackup ? SwapState::oldInPlaceWithCopy : SwapState::oldInPlace;
    if (atPath != executable.newRecord) return SwapState::overtaken;
    return ownBackup ? SwapState::newInPlace : SwapState::newWithoutOld;
}

// Puts the old executable back, exactly as after a failed start-up: the backup copy replaces the
// new file in one move. A new game that still runs is never touched (false: its folder waits for
// a later start); a new launcher that runs, the one running this recovery among them, is moved
// aside first. False when a file operation failed.
bool putBack(const Executable& executable, SwapState state) {
    switch (state) {
        case SwapState::newInPlace:
        case SwapState::oldAsBackup:
            return !restore(executable.path, executable.whenRunning);
        case SwapState::oldInPlaceWithCopy:
            (void)removePath(backupPath(executable.path));
            return true;
        default:
            return true;
    }
}

job reportRecord(const InstallJournal& journal, const std::string& stage) {
    job record;
    record.Status = journal.status;
    record.Version = journal.version;
    record.stage = stage;
    return record;
}

// Tells the game what became of the install, as a failed install does: the "error" phase without
// a stage, and install-error.txt beside the job. Both are best effort.
void reportInterrupted(const InstallJournal& journal, std::string_view reason) {
    (void)writeStatus(kPhaseError, reason, reportRecord(journal, {}));
    if (!journal.jobFolder.empty()) {
        (void)writeWholeFile(winpath::join(journal.jobFolder, kInstallErrorFileName), reason);
    }
}

// The new version stays; the status file says "complete" as after an install that ran to its end.
void finishConfirmed(const InstallJournal& journal, const std::string& stage) {
    const job record = reportRecord(journal, stage);
    const std::string complete = encodeStatus(kPhaseComplete, kMessageComplete, record);
    Result<std::string> current = readFileHead(journal.status, complete.size());
    if (!journal.status.empty() && !(current && *current == complete)) {
        (void)writeStatus(kPhaseComplete, kMessageComplete, record);
    }
    removeStagingFolder(stage);
}

// The journal names the game executable of this very folder, as the file system sees folders (a
// case-folded comparison of paths would take a folder for another that only looks the same).
bool belongsToFolder(const InstallJournal& journal, const std::string& gameFolder) {
    return winpath::lastElement(journal.target) == kGameExecutableName &&
           sameFolder(winpath::folderPart(journal.target), gameFolder);
}

// Reads the journal of `stage`; false when it decides nothing: it cannot be read, it breaks the
// job's rules, or it belongs to another game folder. Such a folder stays as it is. An empty
// journal: the install was cut off before its first journal, or while its folder was removed.
bool readTrusted(const std::string& stage, const std::string& gameFolder, std::optional<InstallJournal>& journal) {
    Result<std::optional<InstallJournal>> read = readJournal(stage);
    if (!read) return false;
    journal = std::move(*read);
    return !journal || (!validateJournal(*journal) && belongsToFolder(*journal, gameFolder));
}

// When the install began, in microseconds since 1970; 0 for journals of earlier launchers, which
// recorded no start and are taken first.
std::uint64_t startOf(const std::optional<InstallJournal>& journal) {
    if (!journal) return 0;
    const std::string& created = journal->created;
    std::uint64_t start = 0;
    const auto [end, error] = std::from_chars(created.data(), created.data() + created.size(), start);
    return error == std::errc() && end == created.data() + created.size() ? start : 0;
}

// A folder release's install that got to its swap: finished when the swap is complete and the new
// game confirmed, else undone, every old file put back. A new game that still runs unconfirmed is
// left for a later start, as is an undo that could not be finished now (a file held open).
void recoverFolderSwap(const std::string& stage, const InstallJournal& journal, const std::string& gameFolder,
                       RecoveryOutcome& outcome) {
    const FolderSwapPlaces places{gameFolder, journal.staged, folderBackupPath(stage)};
    if (folderSwapComplete(places, journal.moves) && receiptConfirms(journal.ack, journal.version)) {
        (void)removePath(journal.ack);
        removeSwapFolder(places.backup, gameFolder);
        removeSwapFolder(places.staged, gameFolder);
        return finishConfirmed(journal, stage);
    }
    const bool gameMoved = newGameInPlace(places, journal.moves);
    if (gameMoved && isFileInUse(journal.target)) return;
    if (undoFolderSwap(places, journal.moves)) return;
    if (gameMoved) outcome.previousGameRestored = true;
    reportInterrupted(journal, kInterruptedAndRestored);
    removeSwapFolder(places.backup, gameFolder);
    removeStagingFolder(stage);
}

// Recovers the install of one staging folder whose lock nobody holds.
void recoverStaging(const std::string& stage, const std::string& gameFolder, RecoveryOutcome& outcome) {
    std::optional<InstallJournal> read;
    if (!readTrusted(stage, gameFolder, read)) return;
    if (!read) return removeStagingFolder(stage);
    const InstallJournal& journal = *read;

    switch (journal.progress) {
        case InstallProgress::unpacking:
            reportInterrupted(journal, kInterruptedBeforeChange);
            return removeStagingFolder(stage);
        case InstallProgress::confirmed:
            if (!journal.kind.empty()) {
                removeSwapFolder(folderBackupPath(stage), gameFolder);
                removeSwapFolder(journal.staged, gameFolder);
            }
            return finishConfirmed(journal, stage);
        default:
            break;
    }
    if (!journal.kind.empty()) return recoverFolderSwap(stage, journal, gameFolder, outcome);
    const RecordKind kind = recordKindOf(journal);
    const bool byIdentity = kind == RecordKind::identity;
    const Executable game{journal.target, byIdentity ? journal.newGameId : journal.newGameSha256,
                          byIdentity ? journal.oldGameId : journal.oldGameSha256, WhenRunning::fail};
    const Executable launcher{winpath::join(gameFolder, kLauncherExecutableName),
                              byIdentity ? journal.newLauncherId : journal.newLauncherSha256,
                              byIdentity ? journal.oldLauncherId : journal.oldLauncherSha256, WhenRunning::moveAside};
    // The new game may have confirmed after the install's process was gone.
    if (recordOf(game.path, kind) == game.newRecord && receiptConfirms(journal.ack, journal.version)) {
        (void)removePath(journal.ack);
        return finishConfirmed(journal, stage);
    }

    const SwapState gameState = swapStateOf(game, kind);
    const SwapState launcherState = swapStateOf(launcher, kind);
    // A file that cannot be read now says nothing of what happened: the journal stays for a later start.
    if (gameState == SwapState::unknown || launcherState == SwapState::unknown) return;
    // Something else has happened to these files since: this install's story is over.
    if (gameState == SwapState::overtaken || launcherState == SwapState::overtaken) return removeStagingFolder(stage);

    // The game first: while the new game runs it cannot be replaced, and nothing else is touched.
    if (!putBack(game, gameState)) return;
    if (gameState == SwapState::newInPlace || gameState == SwapState::oldAsBackup) outcome.previousGameRestored = true;
    if (!putBack(launcher, launcherState)) return;
    const bool restored = gameState != SwapState::newWithoutOld && launcherState != SwapState::newWithoutOld;
    reportInterrupted(journal, restored ? kInterruptedAndRestored : kInterruptedNotRestored);
    removeStagingFolder(stage);
}

// A staging folder whose lock nobody holds, and when its install began.
struct EndedInstall {
    std::uint64_t start = 0;
    std::string stage;
};

// The staging folders of ended installs, in the order in which the installs began. Only their
// names and starts are kept: each journal is read again when its turn comes.
std::vector<EndedInstall> endedInstalls(const std::string& gameFolder, const std::vector<FolderEntry>& entries) {
    std::vector<EndedInstall> found;
    for (const FolderEntry& entry : entries) {
        if (!entry.isDirectory || !startsWith(entry.name, kStagingPrefix)) continue;
        std::string stage = winpath::join(gameFolder, entry.name);
        Result<LockFileState> lock = lockFileState(installLockPath(stage));
        if (!lock || *lock == LockFileState::held) continue;  // a live install, or one we cannot judge
        std::optional<InstallJournal> journal;
        if (readTrusted(stage, gameFolder, journal)) found.push_back({startOf(journal), std::move(stage)});
    }
    // A handful of folders at most: an insertion sort costs the launcher far less than std::sort.
    const auto earlier = [](const EndedInstall& a, const EndedInstall& b) {
        return a.start != b.start ? a.start < b.start : a.stage < b.stage;
    };
    for (std::size_t i = 1; i < found.size(); ++i) {
        for (std::size_t j = i; j > 0 && earlier(found[j], found[j - 1]); --j) std::swap(found[j], found[j - 1]);
    }
    return found;
}

}  // namespace

bool restoreMissingGame(const std::string& gameFolder) {
    const std::string game = winpath::join(gameFolder, kGameExecutableName);
    const std::string backup = backupPath(game);
    return !exists(game) && exists(backup) && !renameNoReplace(backup, game);
}

bool recoveryMayBeNeeded(const std::string& gameFolder) {
    Result<std::vector<FolderEntry>> entries = listFolder(gameFolder, std::string(kOwnEntriesPattern));
    if (!entries || !entries->empty()) return true;
    const std::string game = winpath::join(gameFolder, kGameExecutableName);
    return !exists(game) && exists(backupPath(game));
}

RecoveryOutcome recoverInterruptedInstalls(const std::string& gameFolder) {
    RecoveryOutcome outcome;
    Result<std::vector<FolderEntry>> entries = listFolder(gameFolder, std::string(kOwnEntriesPattern));
    if (entries) {
        for (const FolderEntry& entry : *entries) {
            if (!entry.isDirectory && startsWith(entry.name, kDiscardedPrefix)) {
                (void)removePath(winpath::join(gameFolder, entry.name));
            }
        }
        for (const EndedInstall& ended : endedInstalls(gameFolder, *entries)) {
            recoverStaging(ended.stage, gameFolder, outcome);
        }
    }
    // Only the game: a rollback's restore has no journal. The launcher is moved only by installs,
    // whose journals have just been seen to.
    if (restoreMissingGame(gameFolder)) outcome.previousGameRestored = true;
    return outcome;
}

}  // namespace tov
