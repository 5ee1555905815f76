#pragma once
// The portable half of checkForUpdate: where the signature lies, and what a fetched manifest and
// signature offer. Tested natively; the Windows half only fetches the two files.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/release.h"
#include "gamekit/update_check.h"

namespace tov::gamekit {

// The signature's URL: the manifest's with ".sig" appended to its path.
Result<std::string> signatureUrlOf(std::string_view manifestUrl);

// The decision on a manifest and its signature as fetched: the release to offer, none, or why the
// manifest was refused. The archive's URL is resolved against `manifestFinalUrl`, the URL that
// answered after redirects (the check's own when empty). Used by checkForUpdate; portable, so it
// is tested natively.
Result<std::optional<Release>> decideOnManifest(const UpdateCheck& check, std::string_view manifest,
                                                std::string_view signature, std::string_view manifestFinalUrl = {});

}  // namespace tov::gamekit
