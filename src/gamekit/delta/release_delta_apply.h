#pragma once
// Rebuilding a release from a delta and the executables of the game folder, into an archive that
// the launcher installs exactly as one downloaded whole:
//
//   // the delta's size and SHA-256 matched the signed manifest: only then is it opened
//   Result<RebuiltArchive> rebuilt = applyReleaseDelta(deltaPath, gameFolder,
//       {.game = {gameSize, gameSha256}, .launcher = {launcherSize, launcherSha256}}, archivePath);
//   if (rebuilt) requestUpdate(updateRequestForRebuilt(release, *rebuilt));
//
// The previous executables are mapped, never read into memory, and each new executable is produced
// straight into its place in the mapped archive, so the private memory of an apply does not grow
// with the executables' size. The archive holds the two executables stored, uncompressed: it is
// not the server's archive byte for byte (that one is compressed), but its executables are, and
// both are checked against the signed sizes and SHA-256 before the archive gets its name. The
// launcher is handed this archive's own SHA-256 with the release's signed executable SHA-256.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/release.h"
#include "gamekit/update_request.h"

namespace tov::gamekit {

// The first words of each refusal, one per cause, so a caller (and a player's report) can tell
// them apart. The rest of the text names the file and what was found.
inline constexpr std::string_view kDeltaDoesNotBuildRelease = "delta does not build this release";
inline constexpr std::string_view kDeltaDoesNotMatchGameFolder = "delta does not apply to this game folder";
inline constexpr std::string_view kDeltaPatchFailed = "delta patch failed";
inline constexpr std::string_view kRebuiltExecutableMismatch = "rebuilt executable does not match the release";
// A damaged or foreign delta file: the container's texts start with "delta file refused".

struct ExpectedExecutable {
    std::uint64_t size = 0;
    std::string sha256;  // digest text, lower case
};

struct ReleaseExecutables {
    ExpectedExecutable game;      // Tovellark.exe of the new release
    ExpectedExecutable launcher;  // TovellarkLauncher.exe of the new release
};

struct RebuiltArchive {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;  // of this archive: what the install job carries
};

// Precondition: the file at `deltaPath` has the size and SHA-256 that the signed manifest gives
// for it; the caller checks them before this call. Reads Tovellark.exe and TovellarkLauncher.exe
// in `gameFolder`, which must be the delta's previous release (size and SHA-256 are checked), and
// writes the new release's archive to `archivePath` through `archivePath` + ".part". A file
// already at `archivePath` is removed first; on any failure nothing is left at either path.
Result<RebuiltArchive> applyReleaseDelta(const std::string& deltaPath, const std::string& gameFolder,
                                         const ReleaseExecutables& expected, const std::string& archivePath);

// What requestUpdate needs for a rebuilt release: the rebuilt archive with its own SHA-256, and
// the release's signed SHA-256 of the game executable.
UpdateRequest updateRequestForRebuilt(const Release& release, const RebuiltArchive& rebuilt);

}  // namespace tov::gamekit
