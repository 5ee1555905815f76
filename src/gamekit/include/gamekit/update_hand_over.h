#pragma once
// The game's side of an update with the shortest time without a game: hand the release to the
// launcher, show "preparing the update" while it checks and unpacks the release, end once it is
// ready.
//
//   showPreparingTheUpdate();
//   Result<HandedOver> handed = handOverUpdate(updateRequestFor(release, downloaded));
//   if (!handed) show(handed.error().text());   // the game runs on; nothing was installed
//   else quitTheGame();                          // the launcher installs once the game has ended

#include <chrono>

#include "base/result.h"
#include "gamekit/update_files.h"
#include "gamekit/update_request.h"

namespace tov::gamekit {

// Long enough for the launcher to check and unpack a release of a few GiB on a slow disk.
inline constexpr std::chrono::milliseconds kDefaultReadyTimeLimit{120000};

struct HandedOver {
    UpdateFiles files;  // where the launcher reports, as requestUpdate returns them
    // True once the launcher reported "ready": the release is checked and unpacked, and the
    // launcher swaps the executables as soon as the game ends. False when the time limit passed
    // first: the launcher goes on, and installs once the game has ended.
    bool ready = false;
};

// Windows only. Blocks: makes the request of requestUpdate, then waits until the launcher
// reports "ready", reports "error", ends without being ready, or `timeLimit` passes. The two
// failures come back as an error, with the launcher's reason as its text; the game then runs on.
// The status file is read a few times a second, each time opened, read and closed at once, so
// the launcher's replacing of it never fails on its account; the game must not read it meanwhile.
// On success, end the game promptly: the launcher waits at most 90 s for it.
Result<HandedOver> handOverUpdate(const UpdateRequest& request,
                                  std::chrono::milliseconds timeLimit = kDefaultReadyTimeLimit);

}  // namespace tov::gamekit
