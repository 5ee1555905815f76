#pragma once
// The keys document (keys.json on the channel, beside the manifest): signed by a root key that the
// game compiles in, it lists the release keys that may sign the game's manifests. Its payload:
//
//   {"game": "tovellark", "version": 1765812345, "expires": "2027-12-15T12:00:00Z",
//    "keys": ["<128 hexadecimal digits>", ...], "supersedes": ["<root key id>", ...]}
//
// A newer version replaces an older one: that is how a release key is added, replaced or revoked
// without a new build of the game. "supersedes" (optional) names, by key id (key_id.h), the game's
// roots that the signing root takes over from, for the day a root leaks: only a root that comes
// later in the game's list may supersede one, and a superseded root's documents are no longer
// trusted, whatever their version (channel_trust.h). A later root's document retires the earlier
// roots even when it names none; the packer names them again in every later document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamekit/trust/ecdsa_p256.h"
#include "gamekit/trust/utc_time.h"

namespace tov::gamekit {

// A release key in use and one or two being rotated in or out; far more is a mistake.
inline constexpr std::size_t kMaxReleaseKeys = 16;
// A game holds a root and a backup or two.
inline constexpr std::size_t kMaxSupersededRoots = 8;

struct KeysDocument {
    std::string game;
    std::uint64_t version = 0;
    UtcSeconds expires = 0;
    std::vector<P256PublicKey> keys;
    std::vector<std::string> supersedes{};  // key ids of roots
};

// The document in `payload` (the signed bytes, after their signature was checked). Refused with
// the reason: not one JSON object, a member missing, given twice or of the wrong kind, an empty
// game, a time not in the form of utc_time.h, no key, too many keys, a key that is not 128
// hexadecimal digits, a superseded root that is not a key id. Other members are passed over.
Result<KeysDocument> parseKeysDocument(std::string_view payload);

// The payload as the packer writes it, one member per line, ending with a line end;
// "supersedes" only when it names a root.
std::string keysDocumentJson(const KeysDocument& document);

}  // namespace tov::gamekit
