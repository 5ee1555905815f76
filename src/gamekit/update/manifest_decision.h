#pragma once
// The portable half of checkForUpdate: where the keys document lies, and what the fetched keys
// document and manifest offer. Tested natively; the Windows half only fetches the two files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/release.h"
#include "gamekit/update/kept_validators.h"
#include "gamekit/update_check.h"

namespace tov::gamekit {

// The keys document's URL: keys.json resolved against the manifest's URL (the one that answered,
// after redirects).
Result<std::string> keysDocumentUrlOf(std::string_view manifestUrl);

// The channel's signed files as fetched. A keys document that could not be fetched is its error:
// the one kept from an earlier check then serves, if there is one.
struct FetchedChannel {
    std::string keysUrl;
    Result<std::string> keysDocument;
    std::string manifest;
    std::string manifestFinalUrl;  // the manifest's URL after redirects; the check's own when empty
    // For the next conditional check: each file's HTTP status (200, or 304 for the kept bytes; 0
    // when it was not fetched over HTTP, and then nothing is kept for it) and the validators that
    // came with a 200.
    unsigned manifestStatus = 0, keysStatus = 0;
    std::optional<Validator> manifestValidator{}, keysValidator{};
};

// How a decision ended besides its result: true when it was refused only because no keys document
// could be fetched and none kept could serve (the check then counts a failed request).
struct DecisionNotes {
    bool keysDocumentMissing = false;
};

// The decision on the fetched files at the time `now` (seconds since 1970, UTC): the release to
// offer, none, or why the channel was refused. Under the update folder's lock it loads what the
// folder keeps about the channel, judges the files, and keeps what it accepted only when it
// decides without an error. The archive's URL is resolved against the manifest's final URL. Used
// by checkForUpdate; portable, so it is tested natively.
Result<std::optional<Release>> decideOnChannel(const UpdateCheck& check, const FetchedChannel& fetched,
                                               std::int64_t now, DecisionNotes* notes = nullptr);

// The release to offer from a trusted manifest's release: none when it is not newer than the
// running version (an older one is offered, marked as a downgrade, when the player switched to the
// channel), than a version whose install failed (unless the player asked) or than one still
// being installed, or when the manifest's `rolloutPercent` does not reach this install's kept
// number (drawn here, the first time a staged release asks for it) and the player did not ask, or
// when the rollout is 0 (a halt: nobody is offered it, a player who asks included).
Result<std::optional<Release>> releaseToOffer(const UpdateCheck& check, Release release, unsigned rolloutPercent);

}  // namespace tov::gamekit
