/*
 * Carries out a folder release's moves between the game folder, the staged folder and a backup
 * folder in the staging folder, and undoes them. Each move puts the old file in the backup before
 * the new one takes its path. An undo runs in reverse and decides each step only from which paths
 * exist now, so it also finishes after a crash at any point of a swap or of an earlier undo.
 * Completion and whether the new game is in place are judged the same way.
 */
#include "app/folder_swap.h"

#include "app/crash_point.h"
#include "app/executable_swap.h"
#include "base/release_names.h"
#include "base/winpath.h"
#include "win/file_ops.h"
#include "win/folder_tree.h"
#include "win/held_file.h"

namespace tov {
namespace {

constexpr std::string_view kBackupFolderName = "backup";

bool exists(const std::string& path) { return statPath(path).ok(); }

// Moves `from` to `to`, making the folders of `to` first; waits for a file held open.
Error move(const std::string& from, const std::string& to, std::chrono::milliseconds patience) {
    // Nested paths need their folders in the destination, such as a backup of "data/x.bin" needing
    // "backup/data".
    if (Error e = createFolders(winpath::folderPart(to))) return e;
    return renameWhenFree(from, to, patience);
}

struct MovePaths {
    std::string game;
    std::string staged;
    std::string backup;
};

MovePaths pathsOf(const FolderSwapPlaces& places, const FolderMove& move) {
    return {winpath::join(places.game, move.path), winpath::join(places.staged, move.path),
            winpath::join(places.backup, move.path)};
}

Error doMove(const FolderSwapPlaces& places, const FolderMove& fileMove, std::chrono::milliseconds patience) {
    const MovePaths paths = pathsOf(places, fileMove);
    // The old file leaves first so the game path is free for the new one. A removal has only this
    // step.
    if (fileMove.hasOld()) {
        crashPoint("folder-old", fileMove.path);
        if (Error e = move(paths.game, paths.backup, patience)) return e;
    }
    if (fileMove.hasNew()) {
        crashPoint("folder-new", fileMove.path);
        if (Error e = move(paths.staged, paths.game, patience)) return e;
    } else {
        // A folder that held only removed files goes with them (a new file may need its name).
        removeEmptyFoldersAbove(places.game, paths.game);
    }
    return {};
}

Error undoMove(const FolderSwapPlaces& places, const FolderMove& fileMove, std::chrono::milliseconds patience) {
    const MovePaths paths = pathsOf(places, fileMove);
    // Whether the old file was moved is read from the backup folder, not from a record of
    // progress.
    const bool oldMoved = fileMove.hasOld() && exists(paths.backup);
    // A replaced file's new one is in place only while its old one is in the backup folder.
    if (fileMove.hasNew() && (oldMoved || !fileMove.hasOld()) && !exists(paths.staged) && exists(paths.game)) {
        crashPoint("folder-undo-new", fileMove.path);
        if (Error e = move(paths.game, paths.staged, patience)) return e;
        if (!fileMove.hasOld()) removeEmptyFoldersAbove(places.game, paths.game);
    }
    // The old file returns only to an empty game path, after its new one has gone back to the
    // staged folder.
    if (oldMoved && !exists(paths.game)) {
        crashPoint("folder-undo-old", fileMove.path);
        if (Error e = move(paths.backup, paths.game, patience)) return e;
    }
    return {};
}

}  // namespace

std::string folderBackupPath(const std::string& stagingFolder) {
    return winpath::join(stagingFolder, kBackupFolderName);
}

Error swapFolder(const FolderSwapPlaces& places, const std::vector<FolderMove>& moves,
                 std::chrono::milliseconds patience) {
    for (const FolderMove& fileMove : moves) {
        if (Error failure = doMove(places, fileMove, patience)) {
            // The undo covers the whole list; moves that never ran are skipped because none of
            // their paths have changed.
            if (Error undone = undoFolderSwap(places, moves, patience)) {
                return Error(failure.text() + "; restore failed (" + undone.text() + ")");
            }
            return failure;
        }
    }
    return {};
}

Error undoFolderSwap(const FolderSwapPlaces& places, const std::vector<FolderMove>& moves,
                     std::chrono::milliseconds patience) {
    Error first;
    // Undo runs in reverse so the index comes back first and a removed folder's files come back
    // after their neighbours. It continues past failures to put back as much as it can and reports
    // the first failure.
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        Error e = undoMove(places, *it, patience);
        if (e && !first) first = std::move(e);
    }
    return first;
}

bool folderSwapComplete(const FolderSwapPlaces& places, const std::vector<FolderMove>& moves) {
    if (moves.empty()) return true;
    const MovePaths last = pathsOf(places, moves.back());
    // Moves run in order, so the last move's file in the game folder with nothing left staged
    // means every earlier move ran. With checkStagedFolder's plan, that last move is the index.
    return !exists(last.staged) && exists(last.game);
}

bool newGameInPlace(const FolderSwapPlaces& places, const std::vector<FolderMove>& moves) {
    for (const FolderMove& fileMove : moves) {
        // Only the game executable's move with a new file decides; the answer is false when the
        // release does not change the game executable.
        if (fileMove.path != kGameExecutableName || !fileMove.hasNew()) continue;
        const MovePaths paths = pathsOf(places, fileMove);
        return !exists(paths.staged) && exists(paths.game);
    }
    return false;
}

void removeSwapFolder(const std::string& folder, const std::string& gameFolder) {
    const std::string launcher = winpath::join(folder, kLauncherExecutableName);
    // The launcher in the folder may be the running one, which cannot be deleted, so it is renamed
    // into the game folder as a discarded file before the tree is removed.
    if (exists(launcher)) (void)discardInto(launcher, gameFolder);
    (void)removeTree(folder);
}

}  // namespace tov
