#pragma once
// The judge of the channel's signed files. It starts from the game's root keys and what the update
// folder kept (channel_state.h), judges each fetched file against what it trusts so far, and ends
// with what to keep. It reads and writes nothing itself: the check loads the kept files before
// and saves them after, and fetches in between.
//
// A leaked key must not stop the players for good, so a floor is kept with the key that signed it:
// - A channel's floor (its highest sequence) names the release key that signed that manifest.
//   Once the keys document in force no longer lists that key, the floor is dropped: a sequence
//   pushed to the top by a leaked release key gives way to the studio's next manifest after the
//   studio delegates a new key.
// - The keys document's version floor names the root that signed it. The game's roots are ordered;
//   a keys document may name earlier roots that its own root supersedes ("supersedes", by key id).
//   From then on a superseded root's documents are not trusted, and a floor that one signed no
//   longer holds. A document that names its own or a later root is refused, so a leaked root
//   cannot do the same to the others; the last root, kept offline, is the way back from any other.
//   A named root that this build of the game no longer holds frees a floor it signed too.
//   Once a document of a later root is accepted, the roots before it are superseded for good
//   whether it names them or not, so that a player who missed the document that did is not led
//   back to a leaked root; but a version floor gives way only to a document that names its root.
// - A manifest signed by several listed release keys (during a rotation) binds while any of them
//   is listed.
// Files kept before signers were recorded: a version floor without its root takes the root of the
// kept keys document of that version, and with none it holds whatever is superseded (it stays
// safe, and a new keys document of a higher version still replaces it). A channel floor without
// its release key is taken to be signed by any key of the keys document kept with it: it is
// dropped once the document in force no longer lists one of them (with no document kept, once a
// newer document than the floor's is in force).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamekit/trust/channel_state.h"
#include "gamekit/trust/ecdsa_p256.h"
#include "gamekit/trust/keys_document.h"
#include "gamekit/trust/manifest_binding.h"
#include "gamekit/trust/utc_time.h"

namespace tov::gamekit {

// A manifest whose signature, game, channel, sequence and expiry checked out.
struct TrustedManifest {
    std::string payload;
    ManifestBinding binding;
};

class ChannelTrust {
public:
    // `roots` in the game's order (a later one may supersede an earlier one); `keptKeys` the kept
    // keys document's envelope. A kept document that no longer checks out is treated as absent.
    ChannelTrust(std::vector<P256PublicKey> roots, std::string game, ChannelState kept,
                 const std::optional<std::string>& keptKeys);

    // A fetched keys document, named `name` in the texts: on success it is the one in force.
    Error acceptKeysDocument(const std::string& name, std::string_view envelope, UtcSeconds now);
    // When no keys document could be fetched: the kept one is put in force when it is the newest
    // accepted and not expired. False when there is none such.
    bool useKeptKeysDocument(UtcSeconds now);

    // A fetched manifest of `channel`, named `name` in the texts, against the keys document in force
    // (one of the two calls above succeeded before).
    Result<TrustedManifest> acceptManifest(const std::string& name, std::string_view envelope,
                                           const std::string& channel, UtcSeconds now);

    // What to keep once the files were accepted: the keys document's envelope when it replaces the
    // kept one, and the state (equal to the kept one when nothing changed).
    const std::optional<std::string>& keysDocumentToKeep() const { return keysToKeep_; }
    const ChannelState& stateToKeep() const { return next_; }

private:
    struct Document {
        KeysDocument document;
        std::string payload;
        std::size_t rootIndex = 0;  // the latest of the game's roots that signed it
    };

    Result<Document> trustedDocument(std::string_view envelope) const;
    std::optional<std::size_t> rootIndexOf(std::string_view keyId) const;
    bool isSuperseded(std::string_view rootId) const;
    void retireRootsBefore(std::size_t rootIndex, std::vector<std::string>& superseded) const;
    bool channelFloorStands(const ChannelRecord& record) const;

    std::vector<P256PublicKey> roots_;
    std::vector<std::string> rootIds_;
    std::string game_;
    ChannelState kept_;
    std::optional<Document> keptDocument_;
    std::uint64_t floor_ = 0;
    std::string floorSigner_;  // the root's key id; empty when not known
    std::optional<Document> inForce_;
    ChannelState next_;
    std::optional<std::string> keysToKeep_;
};

}  // namespace tov::gamekit
