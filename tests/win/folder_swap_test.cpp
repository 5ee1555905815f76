// The folder swap on real files: interrupted after any number of renames (and between the two
// renames of a replaced file), the undo leaves exactly the old files, however often it runs; a
// file held open is reported with its path and nothing is changed; a running executable moves.

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

#include "app/folder_swap.h"
#include "base/winpath.h"
#include "test_support.h"
#include "win/file_ops.h"
#include "win/folder_tree.h"
#include "win/process.h"
#include "win/unique_handle.h"
#include "win/utf16.h"

namespace tov {
namespace {

using Files = std::map<std::string, std::string>;

// The two sets differ in three replaced files, one removed and one added file; content.pak is
// equal in both and has no move, so the swap must leave such files where they are.
const Files kOld = {{"Tovellark.exe", "game 1.0"}, {"Engine/Core.dll", "core 1.0"}, {"Data/old/gone.txt", "gone"},
                    {"content.pak", "pak 1.0"}, {"tovellark-index.json", "index 1.0"}};
const Files kNew = {{"Tovellark.exe", "game 1.1"}, {"Engine/Core.dll", "core 1.1"}, {"Data/new/added.txt", "added"},
                    {"content.pak", "pak 1.0"}, {"tovellark-index.json", "index 1.1"}};
// Every path that differs between kOld and kNew has one move; the undo test cuts the swap after
// each prefix of this order.
const std::vector<FolderMove> kMoves = {{FolderMoveKind::remove, "Data/old/gone.txt"},
                                        {FolderMoveKind::add, "Data/new/added.txt"},
                                        {FolderMoveKind::replace, "Engine/Core.dll"},
                                        {FolderMoveKind::replace, "Tovellark.exe"},
                                        {FolderMoveKind::replace, "tovellark-index.json"}};
// kSave is in neither map; gameFiles checks it on its own, so a swap or undo that touched it would
// show.
const std::string kSave = "Saves/slot1.sav";

class FolderSwap : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [path, content] : kOld) put(places.game, path, content);
        for (const FolderMove& move : kMoves) {
            // Only moves with new content are staged; kNew.at would throw for the removed path,
            // which is absent from kNew.
            if (move.hasNew()) put(places.staged, move.path, kNew.at(move.path));
        }
        put(places.game, kSave, "progress");
    }

    // ASSERT_FALSE here only returns from put, so a failed folder creation is recorded but SetUp
    // goes on.
    static void put(const std::string& root, const std::string& path, const std::string& content) {
        const std::string full = winpath::join(root, path);
        ASSERT_FALSE(createFolders(winpath::folderPart(full)));
        test::writeFile(full, content);
    }

    // Every file of the game folder but the save, which must be as it was.
    Files gameFiles() const {
        EXPECT_EQ(test::contentOf(winpath::join(places.game, kSave)), "progress");
        Result<std::vector<std::string>> paths = listFilesBelow(places.game);
        EXPECT_TRUE(paths);
        Files files;
        for (const std::string& path : paths ? *paths : std::vector<std::string>()) {
            // rfind with position 0 is a prefix test; it drops the staged and backup folders,
            // which lie inside the game folder.
            if (path != kSave && path.rfind(".tovellark-", 0) != 0) {
                files[path] = test::contentOf(winpath::join(places.game, path));
            }
        }
        return files;
    }

    test::TempFolder folder{"tov folder swap "};
    // Staged and backup both sit under the game folder, which is why gameFiles filters names
    // starting with ".tovellark-".
    FolderSwapPlaces places{folder / "game", folder / "game\\.tovellark-staged-1.1",
                            folder / "game\\.tovellark-update-1\\backup"};
};

TEST_F(FolderSwap, SwapsEveryFileAndLeavesTheSaveAlone) {
    ASSERT_FALSE(swapFolder(places, kMoves));
    EXPECT_EQ(gameFiles(), kNew);
    EXPECT_TRUE(folderSwapComplete(places, kMoves));
    EXPECT_TRUE(newGameInPlace(places, kMoves));
    // A removed file is kept in the backup, and its emptied folder Data\old is gone from the game.
    EXPECT_EQ(test::contentOf(winpath::join(places.backup, "Data/old/gone.txt")), "gone");
    EXPECT_FALSE(test::exists(winpath::join(places.game, "Data\\old")));
}

TEST_F(FolderSwap, AnUndoAfterAnyNumberOfRenamesLeavesTheOldFilesAgainAndAgain) {
    // Every prefix of the moves, and each replaced file cut between its two renames.
    for (std::size_t done = 0; done <= kMoves.size(); ++done) {
        for (const bool cutInside : {false, true}) {
            // A cut inside a move only applies to a replace: done 2 is Engine/Core.dll, so its old
            // file is moved to the backup by hand; done 0 (a remove) and done 5 (past the end) are
            // skipped.
            if (cutInside && (done == kMoves.size() || kMoves[done].kind != FolderMoveKind::replace)) continue;
            SCOPED_TRACE("moves done: " + std::to_string(done) + (cutInside ? " and an old file" : ""));
            // The loop reuses one fixture, so each undo must leave the folders ready for the next,
            // longer prefix.
            const std::vector<FolderMove> prefix(kMoves.begin(), kMoves.begin() + done);
            ASSERT_FALSE(swapFolder(places, prefix));
            if (cutInside) {
                const std::string path = kMoves[done].path;
                ASSERT_FALSE(createFolders(winpath::folderPart(winpath::join(places.backup, path))));
                ASSERT_FALSE(renameReplace(winpath::join(places.game, path), winpath::join(places.backup, path)));
            }
            // Complete only when all five moves have run, with no cut inside one.
            EXPECT_EQ(folderSwapComplete(places, kMoves), done == kMoves.size());
            ASSERT_FALSE(undoFolderSwap(places, kMoves));
            EXPECT_EQ(gameFiles(), kOld);
            // A second undo on a folder already undone must succeed and change nothing.
            ASSERT_FALSE(undoFolderSwap(places, kMoves));
            EXPECT_EQ(gameFiles(), kOld);
        }
    }
}

TEST_F(FolderSwap, AFileHeldOpenIsReportedAndEveryMovedFileGoesBack) {
    const std::string held = winpath::join(places.game, "Tovellark.exe");
    // Share mode 0 denies every other open, so the swap cannot move this file.
    UniqueFileHandle file(CreateFileW(toUtf16(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    // The swap is given 300 ms.
    const Error e = swapFolder(places, kMoves, std::chrono::milliseconds(300));
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find(held), std::string::npos) << e.text();
    // Closing the handle first lets gameFiles read the executable.
    file.reset();
    EXPECT_EQ(gameFiles(), kOld);
    // Core.dll was replaced before Tovellark.exe failed, and its new version is back in staging.
    EXPECT_EQ(test::contentOf(winpath::join(places.staged, "Engine/Core.dll")), "core 1.1");
}

TEST_F(FolderSwap, ARunningExecutableIsMovedAndPutBack) {
    const std::string game = winpath::join(places.game, "Tovellark.exe");
    test::copyFile(test::builtProgram("ArgsEcho.exe"), game);
    const std::string running = test::contentOf(game);
    // The helper sleeps 60 s, so it is still running through the swap and the undo.
    test::ScopedEnvironment sleep("TOV_ARGSECHO_SLEEP", "60000");
    Result<ProcessCommand> process = startProcess(game);
    ASSERT_TRUE(process) << process.error().text();
    EXPECT_FALSE(swapFolder(places, kMoves));
    EXPECT_EQ(test::contentOf(game), "game 1.1");
    EXPECT_FALSE(undoFolderSwap(places, kMoves));
    // The undo puts back the exact bytes of the program that is running.
    EXPECT_EQ(test::contentOf(game), running);
    // Ending and waiting for the process keeps it from outliving the test.
    process->kill();
    (void)process->wait();
}

}  // namespace
}  // namespace tov
