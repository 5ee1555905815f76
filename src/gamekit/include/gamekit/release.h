#pragma once
// A release on the channel, as its signed manifest describes it: what checkForUpdate offers and
// downloadRelease fetches.

#include <cstdint>
#include <string>

namespace tov::gamekit {

struct Release {
    std::string version;           // "version": dotted numbers, such as "2.10.1"
    std::string archiveUrl;        // "archive", resolved against the manifest's URL
    std::string archiveFileName;   // the last segment of archiveUrl, decoded: the name on disk
    std::uint64_t archiveSize = 0; // "archive_size"
    std::string sha256;            // "sha256" of the archive, lower case
    std::string executableSha256;  // "executable_sha256", lower case
};

}  // namespace tov::gamekit
