#include "gamekit/update/manifest_decision.h"

#include "gamekit/log/kit_log_line.h"
#include "gamekit/update/failed_release_memory.h"
#include "gamekit/update/install_under_way.h"
#include "gamekit/update/rollout.h"
#include "gamekit/trust/manifest_binding.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/trust/release_version.h"

namespace tov::gamekit {

Result<std::string> keysDocumentUrlOf(std::string_view manifestUrl) {
    return resolveUrl(manifestUrl, kKeysDocumentName);
}

Result<std::optional<Release>> releaseToOffer(const UpdateCheck& check, Release release, unsigned rolloutPercent) {
    Result<ReleaseVersion> current = ReleaseVersion::parse(check.currentVersion);
    if (!current) return Error::wrapping("the running game's " + current.error().text(), current.error());
    const ReleaseVersion offered = *ReleaseVersion::parse(release.version);
    if (offered <= *current) {
        if (!check.playerSwitchedChannel || offered == *current) {
            logKitDecision("nothing offered: the channel's release " + release.version + " is not newer than " +
                           check.currentVersion);
            return std::optional<Release>();
        }
        release.downgrade = true;
    }
    Result<std::optional<std::string>> failed = rememberFailedInstall(check.updateFolder, check.currentVersion);
    if (!failed) return failed.error();
    Result<std::optional<std::string>> underWay = installUnderWay(check.updateFolder);
    if (!underWay) return underWay.error();
    // A check the player asked for may try a failed release again: the player chose to.
    const std::optional<std::string> remembered = check.playerAsked ? std::nullopt : *failed;
    for (const std::optional<std::string>& heldBack : {remembered, *underWay}) {
        if (!heldBack) continue;
        Result<ReleaseVersion> version = ReleaseVersion::parse(*heldBack);
        if (!version) continue;
        // A newer release that failed or is under way says nothing against an older one the
        // player switches to: a downgrade is held back only by its own version.
        const bool heldBackHere = release.downgrade ? offered == *version : offered <= *version;
        if (heldBackHere) {
            const char* why = heldBack == remembered ? ", whose install failed" : ", whose install is under way";
            logKitDecision("nothing offered: " + release.version + (release.downgrade ? " is " : " is not newer than ") +
                           *heldBack + why);
            return std::optional<Release>();
        }
    }
    // A rollout of 0 is the studio's brake on a bad release: nobody is offered it, not even a player
    // who asks.
    if (rolloutPercent == 0) {
        logKitDecision("nothing offered: the studio halted " + release.version + " (rollout 0)");
        return std::optional<Release>();
    }
    // The number is drawn only when a staged release needs it, so a channel that stages nothing
    // leaves no file behind.
    if (!check.playerAsked && rolloutPercent < kWholeRollout) {
        Result<std::uint32_t> bucket = rolloutBucket(check.updateFolder);
        if (!bucket) return bucket.error();
        if (!withinRollout(*bucket, rolloutPercent)) {
            logKitDecision("nothing offered: " + release.version + " is rolled out to " +
                           std::to_string(rolloutPercent) + " % of installs so far, and not yet to this one");
            return std::optional<Release>();
        }
    }
    return std::optional(std::move(release));
}

}  // namespace tov::gamekit
