#pragma once
// A release on the channel, as its signed manifest describes it: what checkForUpdate offers and
// downloadRelease fetches.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tov::gamekit {

// A delta that rebuilds the release from one previous release ("deltas" in the manifest): the
// download fetches it instead of the archive when the game's executable and the launcher beside it
// are exactly the previous release's (release_download.h).
struct ReleaseDelta {
    std::string fromVersion;               // "from": the previous release's version
    std::string previousExecutableSha256;  // "from_executable_sha256": its Tovellark.exe, lower case
    std::string previousLauncherSha256;    // "from_launcher_sha256": its TovellarkLauncher.exe
    std::string url;                       // "url", resolved against the manifest's URL as the archive is
    std::string fileName;                  // the last segment of url, decoded: the name on disk
    std::uint64_t size = 0;                // "size"
    std::string sha256;                    // "sha256" of the delta file, lower case
};

// The whole game folder of a folder release ("folder" in the manifest): its index, bound by size
// and SHA-256, and the chunk store that serves its files' chunks (folder_download.h).
struct ReleaseFolder {
    std::string indexUrl;          // "index", resolved against the manifest's URL as the archive is
    std::uint64_t indexSize = 0;   // "index_size"
    std::string indexSha256;       // "index_sha256", lower case
    std::string chunksUrl;         // "chunks", resolved likewise; ends in '/'
};

struct Release {
    std::string version;           // "version": dotted numbers, such as "2.10.1"
    std::string archiveUrl;        // "archive", resolved against the manifest's URL
    std::string archiveFileName;   // the last segment of archiveUrl, decoded: the name on disk
    std::uint64_t archiveSize = 0; // "archive_size"
    std::string sha256;            // "sha256" of the archive, lower case
    std::string executableSha256;  // "executable_sha256", lower case
    // What a delta's result is checked against; a manifest without them offers no delta.
    std::uint64_t executableSize = 0;  // "executable_size"
    std::uint64_t launcherSize = 0;    // "launcher_size"
    std::string launcherSha256;        // "launcher_sha256", lower case
    std::vector<ReleaseDelta> deltas;  // "deltas": none when the manifest lists none
    std::optional<ReleaseFolder> folder{};  // "folder": only for a release of the whole game folder
    // "notes": the release notes file (release_notes.h), bound by its size and SHA-256; the URL
    // is empty when the manifest names none.
    std::string notesUrl;
    std::uint64_t notesSize = 0;
    std::string notesSha256;  // lower case
    // True when the release is older than the running game's version and offered only because the
    // player asked to switch to this channel (UpdateCheck::playerSwitchedChannel).
    bool downgrade = false;
};

}  // namespace tov::gamekit
