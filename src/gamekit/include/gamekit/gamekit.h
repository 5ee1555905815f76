#pragma once
// The game developer's kit: what a game calls to update itself through TovellarkLauncher.exe.
//
//   1. At start-up, once the game has come up:   confirmUpdateStartup(version)
//   2. To find a release on the channel:          checkForUpdate({manifestUrl, version, rootKeys, game, channel, folder})
//      and the notes to show the player:          fetchReleaseNotes(release, {version, language, fallback})
//      and to download it:                         downloadRelease(release, folder, progress, cancel)
//   3. To install a downloaded release:           handOverUpdate(updateRequestFor(release, downloaded)), then
//      end the game (requestUpdate alone ends the game before the launcher has checked the release)
//   4. To show how the install went:              readUpdateStatus(updateFilesBeside(archive).status)
//      or, in a game started again afterwards:     readLastInstall(updateFolder, version)
// and, to check a download before asking for the update: fileDigest(archive); the kit's own
// version: kitVersion(); the kit's decisions as lines for the game's log: setKitLog(log)
// A release of the whole game folder (folder_release.h): downloadFolderRelease, then
// requestUpdate(updateRequestForFolder(staged, updateFolder)); verifyGameFolder and
// repairGameFolder check and mend an installed game folder.

#include "gamekit/file_digest.h"
#include "gamekit/folder_release.h"
#include "gamekit/install_error.h"
#include "gamekit/kit_log.h"
#include "gamekit/kit_version.h"
#include "gamekit/last_install.h"
#include "gamekit/release_download.h"
#include "gamekit/release_notes.h"
#include "gamekit/startup_receipt.h"
#include "gamekit/update_check.h"
#include "gamekit/update_files.h"
#include "gamekit/update_hand_over.h"
#include "gamekit/update_request.h"
#include "gamekit/update_request_for.h"
#include "gamekit/update_status.h"
