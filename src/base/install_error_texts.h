#pragma once
// The launcher's texts of a failed install that tell the release itself as the cause: the game's
// kit reads them back from the status file and install-error.txt, and remembers such a release as
// failed. The launcher makes them; the kit only compares.

#include <string_view>

namespace tov {

// The release's archive or its executables are not what the install job says.
inline constexpr std::string_view kDownloadChecksumMismatch = "download checksum mismatch";
inline constexpr std::string_view kDuplicateOrOversizedExecutable = "duplicate or oversized executable";
inline constexpr std::string_view kIncompleteWindowsRelease = "incomplete Windows release";
inline constexpr std::string_view kExecutableChecksumMismatch = "executable checksum mismatch";

// The new game did not confirm its start-up (it ended, could not start or did not write the
// receipt in time); the failure's text begins with one of these.
inline constexpr std::string_view kRestoredPrefix = "previous game restored: ";
inline constexpr std::string_view kStartupFailedPrefix = "startup failed (";

}  // namespace tov
