#pragma once
// Finding a release on the channel. The channel is a manifest on a web server (for example
// https://cdn.example.com/tovellark/latest.json), the detached signature beside it
// (latest.json.sig) and the archive it names; release_packer writes all three.
//
//   Result<std::optional<Release>> found = checkForUpdate({
//       .manifestUrl = "https://cdn.example.com/tovellark/latest.json",
//       .currentVersion = kGameVersion,
//       .publicKey = kReleasePublicKey,      // printed by release_packer keygen
//       .updateFolder = "C:\\Users\\...\\Tovellark\\updates",
//   });
//   if (!found) show(found.error().text());   // nothing could be checked
//   else if (*found) offerToThePlayer(**found);
//
// The signature is verified before a single field of the manifest is read. A release is offered
// only when its version is newer than the running one (release_version.h), so an old signed
// manifest replayed by an attacker offers nothing, and newer than any version whose install failed
// before or is still under way (failed_release_memory.h).

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/release.h"

namespace tov::gamekit {

// The text of the error that a cancelled check ends with.
inline constexpr std::string_view kCheckCancelled = "update check cancelled";
// How long a check may take in all when the game gives no limit: far above a slow line's few
// requests, short enough that a stalled server does not hold the game's worker for long.
inline constexpr std::chrono::milliseconds kDefaultCheckTimeLimit{60000};

// The signature lies beside the manifest under the manifest's name with this appended.
inline constexpr std::string_view kSignatureSuffix = ".sig";

struct UpdateCheck {
    std::string manifestUrl;     // http or https
    std::string currentVersion;  // the running game's version, dotted numbers
    std::string publicKey;       // 128 hexadecimal digits (ecdsa_p256.h)
    std::string updateFolder;    // where the game keeps its downloads and the update files
};

// The signature's URL: the manifest's with ".sig" appended to its path.
Result<std::string> signatureUrlOf(std::string_view manifestUrl);

// The decision on a manifest and its signature as fetched: the release to offer, none, or why the
// manifest was refused. The archive's URL is resolved against `manifestFinalUrl`, the URL that
// answered after redirects (the check's own when empty). Used by checkForUpdate; portable, so it
// is tested natively.
Result<std::optional<Release>> decideOnManifest(const UpdateCheck& check, std::string_view manifest,
                                                std::string_view signature, std::string_view manifestFinalUrl = {});

// Windows only. Downloads the manifest and its signature with WinHTTP (certificates checked as
// WinHTTP does) and decides on them. Ends at once with kCheckCancelled when `cancel` is requested,
// and with an error that says so when the whole check has taken `timeLimit`; either way nothing of
// the channel is kept or decided, and the requests still under way end in the background within
// the time that was left.
Result<std::optional<Release>> checkForUpdate(const UpdateCheck& check, std::stop_token cancel = {},
                                              std::chrono::milliseconds timeLimit = kDefaultCheckTimeLimit);

}  // namespace tov::gamekit
