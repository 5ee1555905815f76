// The decision on the channel's signed files (declared in update_check.h beside checkForUpdate):
// under the update folder's lock the kept files are loaded once, the keys document and then the
// manifest are judged by ChannelTrust, the release is read, and what was accepted is saved once.

#include "gamekit/update/manifest_decision.h"
#include <vector>

#include "gamekit/trust/channel_trust.h"
#include "gamekit/trust/ecdsa_p256.h"
#include "gamekit/trust/release_manifest.h"
#include "gamekit/update/check_settings.h"
#include "gamekit/update/kept_channel.h"
#include "gamekit/update/update_folder_lock.h"
#include "gamekit/update_check.h"

namespace tov::gamekit {
namespace {

constexpr unsigned kNotModified = 304;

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

bool answeredWithBody(unsigned status) { return status != 0 && status != kNotModified; }

// What a 200 brought is kept, so that the next check may be answered with 304. A keys document's
// validators are kept only while its bytes are the kept keys document.
void keepForConditionalChecks(const FetchedChannel& fetched, KeptChannel& next) {
    if (answeredWithBody(fetched.manifestStatus)) {
        next.manifest = fetched.manifest;
        next.validators.manifest = fetched.manifestValidator;
    }
    if (answeredWithBody(fetched.keysStatus)) {
        const bool keptIsFetched = fetched.keysDocument && next.keysDocument == *fetched.keysDocument;
        next.validators.keys = keptIsFetched ? fetched.keysValidator : std::nullopt;
    }
}

}  // namespace

Result<std::optional<Release>> decideOnChannel(const UpdateCheck& check, const FetchedChannel& fetched,
                                               std::int64_t now, DecisionNotes* notes) {
    if (Error unusable = checkSettingsOf(check)) return unusable;
    Result<std::vector<P256PublicKey>> roots = rootKeysOf(check);
    if (!roots) return roots.error();

    Result<UpdateFolderLock> lock = UpdateFolderLock::take(check.updateFolder);
    if (!lock) return lock.error();
    Result<KeptChannel> kept = loadKeptChannel(check.updateFolder);
    if (!kept) return kept.error();
    ChannelTrust trust(std::move(roots).value(), check.game, kept->state, kept->keysDocument);

    // The keys document: the one fetched, or when none could be fetched the one kept.
    if (fetched.keysDocument) {
        if (Error e = trust.acceptKeysDocument("keys document " + fetched.keysUrl, *fetched.keysDocument, now)) {
            return std::move(e).withKind(ErrorKind::untrusted);
        }
    } else if (!trust.useKeptKeysDocument(now)) {
        if (notes) notes->keysDocumentMissing = true;
        return fetched.keysDocument.error();
    }
    Result<TrustedManifest> manifest =
        trust.acceptManifest("manifest " + check.manifestUrl, fetched.manifest, check.channel, now);
    if (!manifest) return Error(manifest.error()).withKind(ErrorKind::untrusted);

    Result<Release> release = parseReleaseManifest(
        manifest->payload, fetched.manifestFinalUrl.empty() ? check.manifestUrl : fetched.manifestFinalUrl);
    if (!release) return release.error();
    Result<std::optional<Release>> offer =
        releaseToOffer(check, std::move(release).value(), manifest->binding.rollout.value_or(kWholeRollout));
    if (!offer) return offer.error();

    // Everything checked out: keep what was accepted.
    KeptChannel next = *kept;
    if (trust.keysDocumentToKeep()) next.keysDocument = trust.keysDocumentToKeep();
    next.state = trust.stateToKeep();
    keepForConditionalChecks(fetched, next);
    if (Error e = saveKeptChannel(check.updateFolder, *kept, next)) return e;
    return offer;
}

}  // namespace tov::gamekit
