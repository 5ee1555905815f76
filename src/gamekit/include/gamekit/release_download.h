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
//
// A delta first. When the manifest lists a delta whose previous executables are exactly the
// game's own executable and the launcher beside it (both hashed here), the delta is fetched the
// same way (resumed, retried, its size and SHA-256 checked against the manifest before it is
// opened), applied to those two files, and both rebuilt executables are checked against the
// manifest's sizes and SHA-256. The result is an archive that the launcher installs as a
// downloaded one, named after the delta with ".zip" appended; its own SHA-256 is in
// DownloadedRelease::archiveSha256, which updateRequestFor hands on. Any failure on the way (no
// delta for these executables, the delta's download, a damaged or refused delta, a rebuilt
// executable with another hash) falls back to the archive by itself, and the result says which
// way was taken and why. Progress runs over the delta and, after a fallback, on over the archive
// from where the delta's ended. A cancel stops either way and keeps its ".part" file; the next call takes the
// same way again (the game's executables have not changed) and resumes.
//
// A full disk ends neither way half-done: the space for a file is checked before it is written
// (and a rebuilt archive's space is taken in full before a byte of it is produced), and a disk
// that fills on the way ends the attempt with kNotEnoughDiskSpace. A delta that does not fit
// falls back to the archive; an archive that does not fit is the error. Nothing of the way that
// failed stays behind to keep the disk full: its ".part" file is deleted.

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
// The first words of the error when the update folder's disk cannot take the download (its
// kind() is ErrorKind::diskFull); the rest says how much was needed and where.
inline constexpr std::string_view kNotEnoughDiskSpace = "not enough disk space";

// Which way the release came, and the first words of DownloadedRelease::routeReason for each cause.
enum class DownloadRoute { FullArchive, Delta };
inline constexpr std::string_view kDeltaFrom = "delta from";  // Delta: "delta from 2.0.0"
// FullArchive:
inline constexpr std::string_view kArchiveAlreadyDownloaded = "the archive was already downloaded";
inline constexpr std::string_view kNoDeltaListed = "the manifest lists no delta";
inline constexpr std::string_view kNoDeltaForGameFolder = "no delta applies to the game's executable and launcher";
inline constexpr std::string_view kGameFilesUnreadable = "the game's executable or launcher could not be read";
// followed by ": " and the failure: the delta's download, its apply or the rebuilt executables' check
inline constexpr std::string_view kDeltaFailed = "delta failed";

// What the archive rebuilt from a delta is named after: the delta's file name and this.
inline constexpr std::string_view kRebuiltArchiveSuffix = ".zip";

// Called after each piece that arrives, from the downloading thread: bytes of the archive on disk
// so far, and the archive's size.
using DownloadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct RetryPolicy {
    int attempts = 5;                               // requests in all, the first one included
    std::chrono::milliseconds firstPause{1000};     // before the second; each later pause doubles
};

struct DownloadedRelease {
    std::string path;                  // the archive, under its final name in the folder
    std::uint64_t bytesReceived = 0;   // bytes of the bodies (delta, archive) that came over the network in this call
    std::uint64_t resumedFrom = 0;     // bytes (of the delta on that way) already on disk from an earlier call
    DownloadRoute route = DownloadRoute::FullArchive;
    std::string routeReason;           // why this way: the texts above
    std::string archiveSha256;         // of the file at `path`: the release's, or the rebuilt archive's
};

// Windows only. Downloads `release` into `folder` (which must exist): rebuilt from a delta, or as
// release.archiveFileName. An archive that is already there whole and correct is taken as it is.
// Stops at the next piece of data once `cancel` is requested, with the error kDownloadCancelled.
// The game whose executables a delta applies to is this process's own executable.
Result<DownloadedRelease> downloadRelease(const Release& release, const std::string& folder,
                                          const DownloadProgress& progress, std::stop_token cancel,
                                          const RetryPolicy& retry = {});

// The same for the game at `gameExecutable` (Tovellark.exe, with TovellarkLauncher.exe beside it).
Result<DownloadedRelease> downloadRelease(const Release& release, const std::string& folder,
                                          const DownloadProgress& progress, std::stop_token cancel,
                                          const RetryPolicy& retry, const std::string& gameExecutable);

}  // namespace tov::gamekit
