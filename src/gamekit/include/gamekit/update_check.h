#pragma once
// Finding a release on the channel. The channel is a folder on a web server: the manifest
// (for example https://cdn.example.com/tovellark/latest.json), the keys document keys.json beside
// it and the archive the manifest names; release_packer writes all three.
//
//   Result<std::optional<Release>> found = checkForUpdate({
//       .manifestUrl = "https://cdn.example.com/tovellark/latest.json",
//       .currentVersion = kGameVersion,
//       .rootKeys = {kRootKey, kBackupRootKey},  // printed by release_packer keygen
//       .game = "tovellark",
//       .channel = "stable",
//       .updateFolder = "C:\\Users\\...\\Tovellark\\updates",
//   });
//   if (!found) show(found.error().text());   // nothing could be checked or trusted
//   else if (*found) offerToThePlayer(**found);
//
// The keys document must be signed by one of the root keys, name the game, be no older than the
// newest one accepted before and not expired; the manifest must be signed by a release key that
// it lists, name the game and the channel, carry a sequence no lower than the highest accepted
// before (an equal one only with the same bytes) and not be expired (trust/channel_state.h keeps
// what was accepted). Only then is a field of the release read. A release is offered only when its
// version is newer than the running one (release_version.h) and than any version whose install
// failed before or is still under way (failed_release_memory.h).

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamekit/release.h"

namespace tov::gamekit {

// The text of the error that a cancelled check ends with.
inline constexpr std::string_view kCheckCancelled = "update check cancelled";
// How long a check may take in all when the game gives no limit: far above a slow line's few
// requests, short enough that a stalled server does not hold the game's worker for long.
inline constexpr std::chrono::milliseconds kDefaultCheckTimeLimit{60000};

// The keys document lies in the manifest's folder under this name.
inline constexpr std::string_view kKeysDocumentName = "keys.json";

struct UpdateCheck {
    std::string manifestUrl;            // http or https
    std::string currentVersion;         // the running game's version, dotted numbers
    std::vector<std::string> rootKeys;  // 128 hexadecimal digits each (ecdsa_p256.h)
    std::string game;                   // the game's id, as given to release_packer --game
    std::string channel;                // the channel's name, as given to release_packer --channel
    std::string updateFolder;           // where the game keeps its downloads and the update files
};

// Windows only. Downloads the manifest and the keys document with WinHTTP (certificates checked as
// WinHTTP does) and decides on them with the system clock. Ends at once with kCheckCancelled when
// `cancel` is requested, and with an error that says so when the whole check has taken
// `timeLimit`; either way nothing of the channel is kept or decided, and the requests still under
// way end in the background within the time that was left.
Result<std::optional<Release>> checkForUpdate(const UpdateCheck& check, std::stop_token cancel = {},
                                              std::chrono::milliseconds timeLimit = kDefaultCheckTimeLimit);

}  // namespace tov::gamekit
