#pragma once
// The release that a channel's manifest describes, read only after its signature was verified.
// The manifest is the JSON object that release_packer writes; members this kit does not know are
// passed over, so later packers may add some.

#include <string_view>

#include "base/result.h"
#include "gamekit/release.h"

namespace tov::gamekit {

// The release in `manifest` (its verified bytes), its archive resolved against `manifestUrl`.
// Refused with the reason: not one JSON object, a member given twice or of the wrong kind, a
// missing member, a version that is not dotted numbers, a hash that is not 64 hexadecimal digits,
// an archive URL that cannot be resolved safely or names no usable file.
Result<Release> parseReleaseManifest(std::string_view manifest, std::string_view manifestUrl);

}  // namespace tov::gamekit
