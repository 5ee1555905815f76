/*
 * Judges a downloaded release manifest against the running game. The signature is checked with the
 * game's key, and the manifest is parsed. Its version is then compared with the running one and
 * with versions remembered as failed or still installing. A release is offered only when it is
 * newer than all of these; an older or equal one yields an empty result, not an error.
 */
#include "gamekit/update_check.h"

#include "gamekit/trust/ecdsa_p256.h"
#include "gamekit/update/failed_release_memory.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/trust/release_manifest.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/trust/signature_check.h"

namespace tov::gamekit {

// The signature file's URL is the manifest's with kSignatureSuffix added to its path.
Result<std::string> signatureUrlOf(std::string_view manifestUrl) {
    Result<HttpUrl> url = parseHttpUrl(manifestUrl);
    if (!url) return url.error();
    url->path += kSignatureSuffix;
    return urlText(*url);
}

Result<std::optional<Release>> decideOnManifest(const UpdateCheck& check, std::string_view manifest,
                                                std::string_view signature, std::string_view manifestFinalUrl) {
    Result<P256PublicKey> key = parsePublicKey(check.publicKey);
    if (!key) return Error::wrapping("the game's " + key.error().text(), key.error());
    Result<ReleaseVersion> current = ReleaseVersion::parse(check.currentVersion);
    if (!current) return Error::wrapping("the running game's " + current.error().text(), current.error());

    if (Error e = verifySignature(manifest, signature, *key)) {
        return Error::wrapping("manifest " + check.manifestUrl + " refused: " + e.text(), e);
    }
    Result<Release> release =
        parseReleaseManifest(manifest, manifestFinalUrl.empty() ? check.manifestUrl : std::string(manifestFinalUrl));
    if (!release) return release.error();

    const ReleaseVersion offered = *ReleaseVersion::parse(release->version);
    // An equal or older manifest means no update, which is not an error.
    if (offered <= *current) return std::optional<Release>();
    Result<std::optional<std::string>> failed = rememberFailedInstall(check.updateFolder, check.currentVersion);
    if (!failed) return failed.error();
    Result<std::optional<std::string>> underWay = installUnderWay(check.updateFolder);
    if (!underWay) return underWay.error();
    // A remembered version holds back any offer not newer than it. For example, with 1.0 running
    // and 1.2 failed, 1.2 is not offered but 1.3 is. A remembered text that does not parse holds
    // nothing back.
    for (const std::optional<std::string>& heldBack : {*failed, *underWay}) {
        if (!heldBack) continue;
        Result<ReleaseVersion> version = ReleaseVersion::parse(*heldBack);
        if (version && offered <= *version) return std::optional<Release>();
    }
    return std::optional(std::move(release).value());
}

}  // namespace tov::gamekit
