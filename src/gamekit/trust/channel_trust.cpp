#include "gamekit/trust/channel_trust.h"

#include <algorithm>

#include "gamekit/trust/envelope_check.h"
#include "gamekit/trust/key_id.h"
#include "gamekit/trust/sha256.h"
#include "gamekit/trust/signed_envelope.h"

namespace tov::gamekit {
namespace {

std::string expiredText(UtcSeconds expires, UtcSeconds now) {
    return "it expired at " + utcTimeText(expires) + "; this computer's clock says " + utcTimeText(now);
}

std::string forOther(std::string_view what, std::string_view named, std::string_view own) {
    return "it is for the " + std::string(what) + " \"" + std::string(named) + "\", not \"" + std::string(own) + "\"";
}

Error refused(const std::string& what, const Error& e) { return Error::wrapping(what + " refused: " + e.text(), e); }

bool contains(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool lists(const KeysDocument& document, std::string_view keyId) {
    return std::any_of(document.keys.begin(), document.keys.end(),
                       [&](const P256PublicKey& key) { return keyIdOf(key) == keyId; });
}

}  // namespace

ChannelTrust::ChannelTrust(std::vector<P256PublicKey> roots, std::string game, ChannelState kept,
                           const std::optional<std::string>& keptKeys)
    : roots_(std::move(roots)), game_(std::move(game)), kept_(std::move(kept)), next_(kept_) {
    for (const P256PublicKey& root : roots_) rootIds_.push_back(keyIdOf(root));
    if (keptKeys) {
        if (Result<Document> document = trustedDocument(*keptKeys)) keptDocument_ = std::move(document).value();
    }
    floor_ = kept_.keysVersion;
    floorSigner_ = kept_.keysSigner;
    if (keptDocument_ && keptDocument_->document.version >= floor_) {
        floor_ = keptDocument_->document.version;
        floorSigner_ = rootIds_[keptDocument_->rootIndex];
    }
    // A state kept before later roots retired the earlier ones: its floor's root retires them now.
    if (const std::optional<std::size_t> signer = rootIndexOf(floorSigner_)) {
        retireRootsBefore(*signer, next_.supersededRoots);
        std::sort(next_.supersededRoots.begin(), next_.supersededRoots.end());
    }
}

std::optional<std::size_t> ChannelTrust::rootIndexOf(std::string_view keyId) const {
    const auto found = std::find(rootIds_.begin(), rootIds_.end(), keyId);
    if (found == rootIds_.end()) return std::nullopt;
    return std::size_t(found - rootIds_.begin());
}

bool ChannelTrust::isSuperseded(std::string_view rootId) const { return contains(next_.supersededRoots, rootId); }

// A document of a later root is the studio's word that the roots before it are done with (the
// later ones are kept offline for the day an earlier one leaks), so those roots stay superseded
// even when no document the player fetched named them: a player who missed the document that did
// cannot be led back to a leaked root.
void ChannelTrust::retireRootsBefore(std::size_t rootIndex, std::vector<std::string>& superseded) const {
    for (std::size_t i = 0; i < rootIndex; ++i) {
        if (!contains(superseded, rootIds_[i])) superseded.push_back(rootIds_[i]);
    }
}

// The keys document in `bytes` when one of the game's roots that is not superseded signed it and it
// names the game.
Result<ChannelTrust::Document> ChannelTrust::trustedDocument(std::string_view bytes) const {
    Result<SignedEnvelope> envelope = parseSignedEnvelope(bytes);
    if (!envelope) return Error::wrapping("it is not a signed file: " + envelope.error().text(), envelope.error());

    std::vector<P256PublicKey> trusted;
    std::vector<std::size_t> trustedIndex;
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        if (isSuperseded(rootIds_[i])) continue;
        trusted.push_back(roots_[i]);
        trustedIndex.push_back(i);
    }
    const std::string_view whoTrusts =
        trusted.size() == roots_.size() ? "the game holds" : "the game holds and no later root superseded";
    Result<std::vector<std::size_t>> signers = trustedSigners(*envelope, {trusted, "root key", whoTrusts});
    if (!signers) return signers.error();
    Result<KeysDocument> document = parseKeysDocument(envelope->payload);
    if (!document) return document.error();
    if (document->game != game_) return Error(forOther("game", document->game, game_));
    return Document{std::move(document).value(), std::move(envelope->payload), trustedIndex[signers->back()]};
}

Error ChannelTrust::acceptKeysDocument(const std::string& name, std::string_view envelope, UtcSeconds now) {
    Result<Document> fetched = trustedDocument(envelope);
    if (!fetched) return refused(name, fetched.error());
    const KeysDocument& document = fetched->document;

    // Only an earlier root may be superseded, so that no root can lock out the ones after it.
    std::vector<std::string> superseded = next_.supersededRoots;
    bool floorSuperseded = false;
    for (const std::string& id : document.supersedes) {
        const std::optional<std::size_t> index = rootIndexOf(id);
        if (!index) {
            // A root that an earlier build of the game held: its floor gives way, but the name is
            // not kept, so that no document can fill the state with names of keys the game lacks.
            floorSuperseded = floorSuperseded || id == floorSigner_;
            continue;
        }
        if (*index >= fetched->rootIndex) {
            return refused(name, Error("it supersedes the root key " + id +
                                       ", which is not earlier than its own root among the game's roots"));
        }
        if (!contains(superseded, id)) superseded.push_back(id);
    }
    std::sort(superseded.begin(), superseded.end());

    // A floor gives way only to a root named under "supersedes" (now or before); the roots that
    // this document's root retires without naming them are retired once it is accepted.
    const bool floorHolds = floorSigner_.empty() || !(floorSuperseded || contains(superseded, floorSigner_));
    retireRootsBefore(fetched->rootIndex, superseded);
    std::sort(superseded.begin(), superseded.end());
    if (floorHolds) {
        if (document.version < floor_) {
            return refused(name, Error("its version " + std::to_string(document.version) + " is older than version " +
                                       std::to_string(floor_) + ", which this game accepted before"));
        }
        if (keptDocument_ && document.version == keptDocument_->document.version &&
            fetched->payload != keptDocument_->payload) {
            return refused(name, Error("its version " + std::to_string(document.version) +
                                       " was accepted before with other contents"));
        }
    }
    if (now >= document.expires) return refused(name, Error(expiredText(document.expires, now)));

    next_.supersededRoots = std::move(superseded);
    next_.keysVersion = document.version;
    next_.keysSigner = rootIds_[fetched->rootIndex];
    keysToKeep_.reset();
    if (!keptDocument_ || keptDocument_->payload != fetched->payload) keysToKeep_ = std::string(envelope);
    inForce_ = std::move(fetched).value();
    return {};
}

bool ChannelTrust::useKeptKeysDocument(UtcSeconds now) {
    if (!keptDocument_ || keptDocument_->document.version != floor_ || now >= keptDocument_->document.expires) {
        return false;
    }
    inForce_ = keptDocument_;
    next_.keysVersion = floor_;
    next_.keysSigner = floorSigner_;
    return true;
}

// Whether the kept sequence of a channel still binds the manifests of the keys document in force.
bool ChannelTrust::channelFloorStands(const ChannelRecord& record) const {
    const KeysDocument& inForce = inForce_->document;
    // A manifest co-signed during a rotation binds while any of its signers is listed.
    if (!record.signer.empty()) {
        return lists(inForce, record.signer) ||
               std::any_of(record.cosigners.begin(), record.cosigners.end(),
                           [&](const std::string& id) { return lists(inForce, id); });
    }
    if (!keptDocument_) return inForce.version <= kept_.keysVersion;
    return std::all_of(keptDocument_->document.keys.begin(), keptDocument_->document.keys.end(),
                       [&](const P256PublicKey& key) { return lists(inForce, keyIdOf(key)); });
}

Result<TrustedManifest> ChannelTrust::acceptManifest(const std::string& name, std::string_view bytes,
                                                     const std::string& channel, UtcSeconds now) {
    if (!inForce_) return Error("no keys document is in force");
    Result<SignedEnvelope> envelope = parseSignedEnvelope(bytes);
    if (!envelope) {
        return refused(name, Error::wrapping("it is not a signed file: " + envelope.error().text(), envelope.error()));
    }
    const std::vector<P256PublicKey>& releaseKeys = inForce_->document.keys;
    Result<std::vector<std::size_t>> signers =
        trustedSigners(*envelope, {releaseKeys, "release key", "the keys document lists"});
    if (!signers) return refused(name, signers.error());
    Result<ManifestBinding> binding = parseManifestBinding(envelope->payload);
    if (!binding) return binding.error();
    if (binding->game != game_) return refused(name, Error(forOther("game", binding->game, game_)));
    if (binding->channel != channel) return refused(name, Error(forOther("channel", binding->channel, channel)));

    const std::string payloadSha256 = sha256Text(envelope->payload);
    const auto record = kept_.channels.find(channel);
    if (record != kept_.channels.end() && channelFloorStands(record->second)) {
        const ChannelRecord& before = record->second;
        if (binding->sequence < before.sequence) {
            return refused(name, Error("its sequence " + std::to_string(binding->sequence) + " is lower than " +
                                       std::to_string(before.sequence) +
                                       ", which this game accepted before: an older manifest was served again"));
        }
        if (binding->sequence == before.sequence && payloadSha256 != before.payloadSha256) {
            return refused(name, Error("its sequence " + std::to_string(binding->sequence) +
                                       " was accepted before with other contents: two manifests conflict"));
        }
    }
    if (now >= binding->expires) return refused(name, Error(expiredText(binding->expires, now)));

    ChannelRecord accepted{binding->sequence, payloadSha256, keyIdOf(releaseKeys[signers->front()])};
    for (std::size_t i = 1; i < signers->size(); ++i) accepted.cosigners.push_back(keyIdOf(releaseKeys[(*signers)[i]]));
    std::sort(accepted.cosigners.begin(), accepted.cosigners.end());
    next_.channels[channel] = std::move(accepted);
    return TrustedManifest{std::move(envelope->payload), std::move(binding).value()};
}

}  // namespace tov::gamekit
