#pragma once
// No update loops: once the install of a version has failed, the kit no longer offers that version,
// only a newer one. Otherwise a bad release would send the player through install, rollback and
// the error dialog at every start.
//
// The memory is one file in the update folder, failed-release.txt, holding the highest version
// whose install failed because of the release itself: its new game did not confirm its start-up
// (it ended, could not start or wrote no receipt in time), or its archive or executables were not
// what was signed. An install that was cut off, or that gave up because the running game did not
// quit in time, is not held against the release. The memory is brought up to date from the
// launcher's reports of the last install (the status file in the "error" phase, or
// install-error.txt with the version of the job) before every check and before a new install job
// replaces those reports. A check the player asked for is offered a remembered release again.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::gamekit {

// Reads the reports of the last install in `updateFolder`, remembers its version when the release
// made it fail,
// and gives the highest version remembered so far (none when no install there has failed). When
// the running game's version is given, an install reported complete for a newer version counts as
// failed too: the game was rolled back from it (TovellarkLauncher.exe --rollback), so the player
// did not want it.
Result<std::optional<std::string>> rememberFailedInstall(const std::string& updateFolder,
                                                         std::string_view runningVersion = {});

}  // namespace tov::gamekit
