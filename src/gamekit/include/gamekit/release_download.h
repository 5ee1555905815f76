#pragma once
// Downloading the release that checkForUpdate found, into a folder of the game's choice:
//
//   Result<DownloadedRelease> got = downloadRelease(release, updateFolder,
//       [](std::uint64_t done, std::uint64_t total) { drawBar(done, total); }, stopSource.get_token());
//   if (got) requestUpdate(updateRequestFor(release, *got));
//
// The archive streams into "<name>.part" through a fixed buffer. An interrupted download (a
// dropped connection now, or a game that ended earlier) continues with a Range request from where
// it stopped; it starts over when the server ignores the range or the file on the server changed
// since (If-Range with the validator kept in "<name>.part.validator"). A dropped connection is
// tried again a few times with growing pauses. Size and SHA-256 are checked while the bytes
// stream; the file gets its final name only when both match the manifest, and a mismatch deletes
// the ".part" file and says which. Cancelling keeps the ".part" file for the next attempt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/release.h"

namespace tov::gamekit {

// The text of the error that a cancelled download ends with.
inline constexpr std::string_view kDownloadCancelled = "download cancelled";

// Called after each piece that arrives, from the downloading thread: bytes of the archive on disk
// so far, and the archive's size.
using DownloadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct RetryPolicy {
    int attempts = 5;                               // requests in all, the first one included
    std::chrono::milliseconds firstPause{1000};     // before the second; each later pause doubles
};

struct DownloadedRelease {
    std::string path;                  // the archive, under its final name in the folder
    std::uint64_t bytesReceived = 0;   // bytes of the body that came over the network in this call
    std::uint64_t resumedFrom = 0;     // bytes already on disk from an earlier call
};

// Windows only. Downloads `release` into `folder` (which must exist) as release.archiveFileName.
// An archive that is already there whole and correct is taken as it is. Stops at the next piece
// of data once `cancel` is requested, with the error kDownloadCancelled.
Result<DownloadedRelease> downloadRelease(const Release& release, const std::string& folder,
                                          const DownloadProgress& progress, std::stop_token cancel,
                                          const RetryPolicy& retry = {});

}  // namespace tov::gamekit
