#pragma once
// The release that a channel's manifest describes, read only after its signature was verified.
// The manifest is the JSON object that release_packer writes; members this kit does not know are
// passed over, so later packers may add some.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::gamekit {

struct Release {
    std::string version;           // "version": dotted numbers (release_version.h)
    std::string archiveUrl;        // "archive", resolved against the manifest's URL
    std::string archiveFileName;   // the last segment of archiveUrl, decoded: the name on disk
    std::uint64_t archiveSize = 0; // "archive_size"
    std::string sha256;            // "sha256" of the archive, lower case
    std::string executableSha256;  // "executable_sha256", lower case
};

// The release in `manifest` (its verified bytes), its archive resolved against `manifestUrl`.
// Refused with the reason: not one JSON object, a member given twice or of the wrong kind, a
// missing member, a version that is not dotted numbers, a hash that is not 64 hexadecimal digits,
// an archive URL that cannot be resolved safely or names no usable file.
Result<Release> parseReleaseManifest(std::string_view manifest, std::string_view manifestUrl);

}  // namespace tov::gamekit
