#pragma once
// release_packer refresh: the same release signed again with a new sequence and expiry, without
// repacking, for a scheduled job that keeps the channel fresh. Only the four binding members at the
// head of the payload change; the release's members stay byte for byte.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace tov::packer {

struct RefreshRequest {
    std::string manifest;                   // the signed latest.json, rewritten in place
    std::string signingKey;                 // the release key's PEM private key
    std::optional<std::uint64_t> sequence;  // none: the signing time, above the current sequence
    std::optional<unsigned> expiresInDays;  // none: kDefaultManifestExpiryDays
};

// Refused: a manifest that is not one the packer wrote, or that `signingKey` did not sign (signing
// it again would give a changed manifest a good signature). Gives the new payload.
Result<std::string> refreshManifest(const RefreshRequest& request);

}  // namespace tov::packer
