#pragma once
// release_packer delegate: the root key signs the keys document (keys.json, beside the manifest)
// that lists the release keys a game accepts (gamekit/trust/keys_document.h). A new document with
// other release keys replaces or revokes a release key without a new build of the game.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tov::packer {

// A year: the root key stays offline and is brought out about once a year (and for each rotation).
inline constexpr unsigned kDefaultKeysExpiryDays = 365;

struct DelegateRequest {
    std::string rootKey;                   // path of the root's PEM private key
    std::vector<std::string> releaseKeys;  // paths of the release keys' PEM private keys
    std::string game;
    // The roots that this root supersedes, as their public key texts (128 hexadecimal digits, what
    // the game compiles in): earlier roots in the game's list, after one of them leaked.
    std::vector<std::string> supersededRoots;
    // Roots that the document at `output` supersedes and this one no longer does, by key id or
    // public key text; every other root it supersedes is superseded by this one too.
    std::vector<std::string> droppedSupersedes;
    std::optional<std::uint64_t> version;  // none: the signing time, above the replaced document's
    std::optional<unsigned> expiresInDays;  // none: kDefaultKeysExpiryDays
    std::string output;                     // where keys.json is written
};

// Writes the signed keys document through a ".part" file and gives its payload. The roots that
// the document already at `output` (the one published) supersedes are carried forward, so that a
// player who missed the document that first named them still sees them named.
Result<std::string> delegateKeys(const DelegateRequest& request);

}  // namespace tov::packer
