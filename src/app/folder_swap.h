#pragma once
// The swap of a folder release: every old file that is replaced or removed goes into the
// install's backup folder, every new one from the kit's staged folder into the game folder, each
// by one rename, in the journal's order (removals first, the index last). The undo does the
// reverse, in the reverse order. Both judge each file by where it lies now, so that either can be
// run again after a kill at any point, as often as it takes: a move is done at most once, and a
// move that was not done is never undone.
//
//   file kind | not moved          | old file moved     | both moved
//   replace   | staged, game (old) | staged, backup     | game (new), backup
//   add       | staged             |                    | game (new)
//   remove    | game (old)         | backup             |
//
// Files that no move names (saves, settings, logs) are never touched.

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/install_journal.h"

namespace tov {

// The three folders of a swap; a move's files lie at its path below each.
struct FolderSwapPlaces {
    std::string game;
    std::string staged;
    std::string backup;
};

// How long a rename waits for a file that another program holds open.
inline constexpr std::chrono::milliseconds kHeldFilePatience = std::chrono::seconds(10);

// The backup folder inside an install's staging folder.
std::string folderBackupPath(const std::string& stagingFolder);

// Does the moves in order. When one fails, every move done is undone and the failure returned
// (the rename's error, which names the file's paths); when the undo fails too, its error follows.
Error swapFolder(const FolderSwapPlaces& places, const std::vector<FolderMove>& moves,
                 std::chrono::milliseconds patience = kHeldFilePatience);

// Undoes every move that was done, in the reverse order: each new file goes back to the staged
// folder, each old one back to its place. The first failure (a file still held after `patience`)
// is returned after the others were tried; a later undo finishes the work.
Error undoFolderSwap(const FolderSwapPlaces& places, const std::vector<FolderMove>& moves,
                     std::chrono::milliseconds patience = kHeldFilePatience);

// True when the swap got to its end: the last move's new file (the index) is in place.
bool folderSwapComplete(const FolderSwapPlaces& places, const std::vector<FolderMove>& moves);

// True when the move of the game executable's new file is done (it is in place).
bool newGameInPlace(const FolderSwapPlaces& places, const std::vector<FolderMove>& moves);

// Removes `folder` (the backup or the staged folder), after moving the launcher executable in it,
// which may be running, out to a discarded name in the game folder, where later starts delete it.
void removeSwapFolder(const std::string& folder, const std::string& gameFolder);

}  // namespace tov
