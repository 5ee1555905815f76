// The decision on the channel's signed files (declared in update_check.h beside checkForUpdate):
// the keys document against the game's root keys and what was accepted before, then the manifest
// against the keys document, the game, the channel, the sequence kept and the clock.

#include "gamekit/update/manifest_decision.h"
#include <algorithm>
#include <vector>

#include "gamekit/trust/ecdsa_p256.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/sha256.h"
#include "gamekit/trust/channel_state.h"
#include "gamekit/trust/envelope_check.h"
#include "gamekit/trust/keys_document.h"
#include "gamekit/trust/manifest_binding.h"
#include "gamekit/trust/release_manifest.h"
#include "gamekit/trust/signed_envelope.h"
#include "gamekit/trust/utc_time.h"
#include "gamekit/update_check.h"

namespace tov::gamekit {
namespace {

struct TrustedKeysDocument {
    KeysDocument document;
    std::string payload;
};

Result<std::vector<P256PublicKey>> rootKeysOf(const UpdateCheck& check) {
    if (check.rootKeys.empty()) return Error("the game holds no root key");
    std::vector<P256PublicKey> roots;
    for (const std::string& text : check.rootKeys) {
        Result<P256PublicKey> key = parsePublicKey(text);
        if (!key) return Error::wrapping("the game's root " + key.error().text(), key.error());
        roots.push_back(*key);
    }
    return roots;
}

std::string expiredText(UtcSeconds expires, UtcSeconds now) {
    return "it expired at " + utcTimeText(expires) + "; this computer's clock says " + utcTimeText(now);
}

std::string forOther(std::string_view what, std::string_view named, std::string_view own) {
    return "it is for the " + std::string(what) + " \"" + std::string(named) + "\", not \"" + std::string(own) + "\"";
}

// The keys document in `bytes` when one of the game's root keys signed it and it names the game.
Result<TrustedKeysDocument> trustedKeysDocument(std::string_view bytes, const std::vector<P256PublicKey>& roots,
                                                const std::string& game) {
    Result<SignedEnvelope> envelope = parseSignedEnvelope(bytes);
    if (!envelope) return Error::wrapping("it is not a signed file: " + envelope.error().text(), envelope.error());

    if (Error e = checkEnvelopeSignatures(*envelope, {roots, "root key", "the game holds"})) return e;
    Result<KeysDocument> document = parseKeysDocument(envelope->payload);
    if (!document) return document.error();
    if (document->game != game) return Error(forOther("game", document->game, game));
    return TrustedKeysDocument{std::move(*document), std::move(envelope->payload)};
}

Error refused(const std::string& what, const Error& e) { return Error::wrapping(what + " refused: " + e.text(), e); }

}  // namespace

Result<std::optional<Release>> decideOnChannel(const UpdateCheck& check, const FetchedChannel& fetched,
                                               std::int64_t now) {
    Result<std::vector<P256PublicKey>> roots = rootKeysOf(check);
    if (!roots) return roots.error();
    if (check.game.empty()) return Error("the game names no game id for the channel");
    if (check.channel.empty()) return Error("the game names no channel");

    Result<ChannelState> state = readChannelState(check.updateFolder);
    if (!state) return state.error();
    Result<std::optional<std::string>> keptBytes = readKeptKeys(check.updateFolder);
    if (!keptBytes) return keptBytes.error();
    // A kept document that no longer checks out is treated as absent: the floor below stays.
    std::optional<TrustedKeysDocument> kept;
    if (*keptBytes) {
        if (Result<TrustedKeysDocument> document = trustedKeysDocument(**keptBytes, *roots, check.game)) {
            kept = std::move(document).value();
        }
    }
    const std::uint64_t floor = std::max(state->keysVersion, kept ? kept->document.version : 0);

    // The keys document: the one fetched, or when none could be fetched the one kept.
    const std::string keysName = "keys document " + fetched.keysUrl;
    std::optional<TrustedKeysDocument> keys;
    if (fetched.keysDocument) {
        Result<TrustedKeysDocument> document = trustedKeysDocument(*fetched.keysDocument, *roots, check.game);
        if (!document) return refused(keysName, document.error());
        const std::uint64_t version = document->document.version;
        if (version < floor) {
            return refused(keysName, Error("its version " + std::to_string(version) + " is older than version " +
                                           std::to_string(floor) + ", which this game accepted before"));
        }
        if (kept && version == kept->document.version && document->payload != kept->payload) {
            return refused(keysName, Error("its version " + std::to_string(version) +
                                           " was accepted before with other contents"));
        }
        if (now >= document->document.expires) {
            return refused(keysName, Error(expiredText(document->document.expires, now)));
        }
        keys = std::move(document).value();
    } else if (kept && kept->document.version == floor && now < kept->document.expires) {
        keys = kept;
    } else {
        return fetched.keysDocument.error();
    }

    // The manifest.
    const std::string manifestName = "manifest " + check.manifestUrl;
    Result<SignedEnvelope> envelope = parseSignedEnvelope(fetched.manifest);
    if (!envelope) {
        return refused(manifestName, Error::wrapping("it is not a signed file: " + envelope.error().text(), envelope.error()));
    }
    if (Error e = checkEnvelopeSignatures(*envelope, {keys->document.keys, "release key", "the keys document lists"})) {
        return refused(manifestName, e);
    }
    Result<ManifestBinding> binding = parseManifestBinding(envelope->payload);
    if (!binding) return binding.error();
    if (binding->game != check.game) return refused(manifestName, Error(forOther("game", binding->game, check.game)));
    if (binding->channel != check.channel) {
        return refused(manifestName, Error(forOther("channel", binding->channel, check.channel)));
    }
    const std::string payloadSha256 = sha256Text(envelope->payload);
    const auto record = state->channels.find(check.channel);
    if (record != state->channels.end()) {
        const ChannelRecord& before = record->second;
        if (binding->sequence < before.sequence) {
            return refused(manifestName, Error("its sequence " + std::to_string(binding->sequence) + " is lower than " +
                                               std::to_string(before.sequence) +
                                               ", which this game accepted before: an older manifest was served again"));
        }
        if (binding->sequence == before.sequence && payloadSha256 != before.payloadSha256) {
            return refused(manifestName, Error("its sequence " + std::to_string(binding->sequence) +
                                               " was accepted before with other contents: two manifests conflict"));
        }
    }
    if (now >= binding->expires) return refused(manifestName, Error(expiredText(binding->expires, now)));

    Result<Release> release = parseReleaseManifest(
        envelope->payload, fetched.manifestFinalUrl.empty() ? check.manifestUrl : fetched.manifestFinalUrl);
    if (!release) return release.error();
    Result<std::optional<Release>> offer = releaseToOffer(check, std::move(release).value());
    if (!offer) return offer.error();

    // Everything checked out: keep what was accepted, the keys document first, so that the floor
    // written after it never names a document that is not kept.
    if (fetched.keysDocument && (!kept || keys->document.version > kept->document.version)) {
        if (Error e = keepKeys(check.updateFolder, *fetched.keysDocument)) return e;
    }
    ChannelState next = *state;
    next.keysVersion = std::max(floor, keys->document.version);
    next.channels[check.channel] = ChannelRecord{binding->sequence, payloadSha256};
    if (next != *state) {
        if (Error e = writeChannelState(check.updateFolder, next)) return e;
    }
    return offer;
}

}  // namespace tov::gamekit
