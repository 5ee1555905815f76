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
// only when its version is newer than the running one (dotted numbers compared one by one), so an
// old signed manifest replayed by an attacker offers nothing, and newer than any version whose
// install failed before (remembered in the update folder, failed-release.txt) or is still under way.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gamekit/release.h"

namespace tov::gamekit {

// The signature lies beside the manifest under the manifest's name with this appended.
inline constexpr std::string_view kSignatureSuffix = ".sig";

struct UpdateCheck {
    std::string manifestUrl;     // http or https
    std::string currentVersion;  // the running game's version, dotted numbers
    std::string publicKey;       // 128 hexadecimal digits, printed by release_packer keygen
    std::string updateFolder;    // where the game keeps its downloads and the update files
};

// Windows only. Downloads the manifest and its signature with WinHTTP (certificates checked as
// WinHTTP does) and decides on them.
Result<std::optional<Release>> checkForUpdate(const UpdateCheck& check);

}  // namespace tov::gamekit
