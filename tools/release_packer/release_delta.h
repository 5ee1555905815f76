#pragma once
// The deltas that bring the studio's previous releases to the new one: one file beside the new
// archive per previous release archive (--delta-from VERSION=OLD.zip), named after both versions,
// for example tovellark-2.0.0-to-2.1.0.delta beside tovellark-2.1.0.zip. The file's format is the
// kit's (gamekit/delta/delta_container.h). A delta that would not be smaller than the full archive
// is not written: fetching the archive is then no dearer.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace tov::packer {

struct DeltaSource {
    std::string version;  // the previous release's version
    std::string archive;  // its release archive, as this packer wrote it
};

// What the manifest lists for a delta.
struct ReleaseDelta {
    std::string fromVersion;
    std::string previousGameSha256;      // Tovellark.exe of the previous release
    std::string previousLauncherSha256;  // TovellarkLauncher.exe of the previous release
    bool written = false;                // false: not smaller than the archive, so not written
    std::string path;                    // where it was (or would have been) written
    std::string url;                     // relative to the manifest: the file name, percent-encoded
    std::uint64_t size = 0;
    std::string sha256;
    // Per executable that could be rewritten: the sizes of both its patches and the rewrite's figures.
    std::vector<std::string> rewriteReports;
};

// "VERSION=PATH" of the command line; the version must be dotted numbers.
Result<DeltaSource> parseDeltaSource(const std::string& text);

// The delta's file name: the archive's name without ".zip", with `to` at its end replaced by
// "FROM-to-TO" (or "-FROM-to-TO" appended), then ".delta".
std::string deltaFileName(const std::string& archiveFileName, const std::string& from, const std::string& to);

// Writes one delta per source beside `archivePath` (through ".part" files, removed on failure).
// The new release is read from the two executables given to the packer.
struct NewRelease {
    std::string version;
    std::string archivePath;
    std::uint64_t archiveSize = 0;
    std::string gameExecutable;
    std::string launcherExecutable;
};
Result<std::vector<ReleaseDelta>> writeReleaseDeltas(const NewRelease& release, const std::vector<DeltaSource>& sources);

// The manifest's member that lists the deltas written (gamekit/trust/release_delta_list.h), with
// the comma that separates it from the member before; empty when none was written, so that a
// release without deltas has the manifest it had before deltas existed.
std::string deltaListMember(const std::vector<ReleaseDelta>& deltas);

// The delta's line on the packer's standard error, for the one who publishes the release:
//   delta from=2.0.0 url=... size=... sha256=... previous_game_sha256=... previous_launcher_sha256=...
//   delta from=1.0.0 not written: N bytes would not be smaller than the archive
// each after a line per executable whose rewritten patch was tried:
//   delta from=2.0.0 Tovellark.exe: rewritten patch N bytes (...), plain patch M bytes: rewritten kept; ...
std::string deltaLine(const ReleaseDelta& delta);
// The last line alone.
std::string deltaSummaryLine(const ReleaseDelta& delta);

}  // namespace tov::packer
