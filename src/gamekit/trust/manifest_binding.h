#pragma once
// What binds a manifest to one game, one channel and one moment: the members that a signed
// manifest carries beside its release (release_manifest.h reads those):
//
//   "game": "tovellark", "channel": "stable", "sequence": 1765812345, "expires": "2026-12-22T12:00:00Z"
//
// `sequence` grows with every signing (release_packer takes the signing time in seconds), so a
// game that has seen one manifest refuses an older one; `expires` bounds how long a manifest that
// is no longer refreshed can be served.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/trust/utc_time.h"

namespace tov::gamekit {

struct ManifestBinding {
    std::string game;
    std::string channel;
    std::uint64_t sequence = 0;
    UtcSeconds expires = 0;
};

// The binding in `payload` (the verified bytes). Refused with the reason: not one JSON object, one
// of the four members missing, given twice or of the wrong kind, an empty game or channel, a time
// not in the form of utc_time.h. Other members are passed over.
Result<ManifestBinding> parseManifestBinding(std::string_view payload);

// The four members as the packer writes them, each on its own line and followed by a comma.
std::string manifestBindingLines(const ManifestBinding& binding);

}  // namespace tov::gamekit
