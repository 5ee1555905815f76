#pragma once
// What binds a manifest to one game, one channel and one moment: the members that a signed
// manifest carries beside its release (release_manifest.h reads those):
//
//   "game": "tovellark", "channel": "stable", "sequence": 1765812345, "expires": "2026-12-22T12:00:00Z"
//
// `sequence` grows with every signing (release_packer takes the signing time in seconds), so a
// game that has seen one manifest refuses an older one; `expires` bounds how long a manifest that
// is no longer refreshed can be served. An optional `"rollout": P` (a whole percentage, 0 to 100)
// follows them when the studio stages the release (update/rollout.h); without it the release goes
// to everybody. It lives here because `release_packer refresh` changes it as it changes these.

#include <cstdint>
#include <optional>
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
    std::optional<unsigned> rollout;  // none: the whole channel
};

// The rollout of a manifest that names none, and the highest one.
inline constexpr unsigned kWholeRollout = 100;

// The binding in `payload` (the verified bytes). Refused with the reason: not one JSON object, one
// of the four members missing, given twice or of the wrong kind, an empty game or channel, a time
// not in the form of utc_time.h, a rollout that is not a whole number from 0 to 100. Other members
// are passed over.
Result<ManifestBinding> parseManifestBinding(std::string_view payload);

// The members as the packer writes them, each on its own line and followed by a comma (the rollout
// only when there is one).
std::string manifestBindingLines(const ManifestBinding& binding);

}  // namespace tov::gamekit
