#pragma once
// release_packer refresh: the same release signed again with a new sequence and expiry, without
// repacking, for a scheduled job that keeps the channel fresh, and with a new rollout when the studio
// widens or halts a staged release. Only the binding members at the head of the payload change; the
// release's members stay byte for byte.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace tov::packer {

struct RefreshRequest {
    std::string manifest;                   // the signed latest.json, rewritten in place
    std::string signingKey;                 // the release key's PEM private key
    std::string keysDocument;               // empty: keys.json beside the manifest, when there is one
    std::string releasesRecord;             // the studio's record of releases (release_record.h)
    std::optional<std::uint64_t> sequence;  // none: the signing time, above the current sequence
    std::optional<unsigned> expiresInDays;  // none: kDefaultManifestExpiryDays
    std::optional<unsigned> rollout;        // none: the manifest's own rollout, or none, stays
};

// Signs with any release key that the keys document lists, so that a release key rotated in can
// sign the release of the key it replaces. Refused: a manifest that is not one the packer wrote,
// one that carries no good signature by `signingKey` nor by a key the keys document lists (signing
// it again would give a changed manifest a good signature), and a `signingKey` that the keys
// document does not list (the games would refuse its signature), and a release that the studio's
// record of releases does not hold (a manifest a leaked key signed). Without a keys document only
// `signingKey`'s own manifest is signed again. Gives the new payload.
Result<std::string> refreshManifest(const RefreshRequest& request);

}  // namespace tov::packer
