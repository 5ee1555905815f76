#pragma once
// Finding a release on the channel. The channel is a folder on a web server: the manifest
// (for example https://cdn.example.com/tovellark/latest.json), the keys document keys.json beside
// it and the archive the manifest names; release_packer writes all three.
//
//   Result<UpdateCheckResult> found = checkForUpdate({
//       .manifestUrl = "https://cdn.example.com/tovellark/latest.json",
//       .currentVersion = kGameVersion,
//       .rootKeys = {kRootKey, kBackupRootKey},  // printed by release_packer keygen
//       .game = "tovellark",
//       .channel = "stable",
//       .updateFolder = "C:\\Users\\...\\Tovellark\\updates",
//       .playerAsked = playerPressedCheckForUpdates,
//   });
//   if (!found) show(found.error().text());   // nothing could be checked or trusted
//   else if (found->release) offerToThePlayer(*found->release);
//   checkAgainAt(found ? found->nextCheck : nextUpdateCheck(updateFolder));
//
// The keys document must be signed by one of the root keys, name the game, be no older than the
// newest one accepted before and not expired; the manifest must be signed by a release key that
// it lists, name the game and the channel, carry a sequence no lower than the highest accepted
// before (an equal one only with the same bytes) and not be expired (trust/channel_state.h keeps
// what was accepted, with the keys that signed it, so that the studio can undo what a leaked key
// signed: trust/channel_trust.h). Only then is a field of the release read. A release is offered
// only when its version is newer than the running one (release_version.h) and than any version
// whose install the release itself made fail before (its start-up not confirmed, a checksum that
// did not match) or is still under way (failed_release_memory.h), and, while the
// manifest stages the release ("rollout": P), only to the installs whose number, drawn once and
// kept in the update folder, falls within the first P percent (update/rollout.h); a check the
// player asked for is offered the release whatever the rollout.
//
// Pacing. The kit keeps the last manifest it accepted with the server's validators and asks with
// If-None-Match / If-Modified-Since; a 304 answer is judged again in full as if the manifest had
// just arrived. A server that answers 429 or 503 with Retry-After puts the next request off until
// then (a minute at least, a day at most; a date counted from the answer's Date), and failed checks (the server unreachable, a 5xx answer) put it off by a
// back-off that doubles from a minute up to a day, with full jitter; a check that the kit puts off
// asks nothing and says so (`putOff`). Only a check that the player asked for goes ahead of it.
// Poll at start and then at `nextCheck` (every few hours, with jitter).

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
    // 128 hexadecimal digits each (ecdsa_p256.h), in order: a later root may take over from an
    // earlier one that leaked, never the reverse, so keep the last one offline for that day
    // (docs/operating/leaked-keys.md).
    std::vector<std::string> rootKeys;
    std::string game;                   // the game's id, as given to release_packer --game-id (and delegate --game)
    std::string channel;                // the channel's name, as given to release_packer --channel
    std::string updateFolder;           // where the game keeps its downloads and the update files
    // True when the player asked for this check (a "Check for updates" button): it is made even when
    // the server asked to wait or failed checks back off, and it is offered a release that is still
    // being rolled out to others (never one the studio halted, a rollout of 0) or whose install failed
    // before. Leave false for the game's own checks at start and on a timer.
    bool playerAsked = false;
    // True only for the check right after the player chose to switch to `channel` (a beta they
    // left, say): when that channel's newest release is older than the running version it is
    // offered as a downgrade (Release::downgrade), installed like any release. Without it such a
    // release is not offered until the channel overtakes the running version. A downgrade is the
    // player's choice, never the server's: the manifest is judged as every manifest is.
    bool playerSwitchedChannel = false;
};

// A game that checks on its own checks this often; nextCheck adds up to kCheckJitter either way,
// so that players who started together do not all ask together.
inline constexpr std::chrono::hours kCheckInterval{4};
inline constexpr std::chrono::hours kCheckJitter{1};

struct UpdateCheckResult {
    // The release to offer the player. None when there is nothing to offer this install now: no newer
    // release, one whose install failed, one not yet rolled out to this install, or a check put off.
    std::optional<Release> release;
    // True when the check asked the channel nothing, because the server asked to wait (429 or 503
    // with Retry-After) or because failed checks back off; nextCheck is the moment it waits for.
    bool putOff = false;
    // When to check again (system clock): after a check that reached the channel, the next regular
    // check (kCheckInterval, with jitter); after a put-off check, the end of the wait. A check made
    // earlier is put off again unless the player asked for it.
    std::chrono::system_clock::time_point nextCheck;
};

// Windows only. Downloads the manifest and the keys document with WinHTTP (certificates checked as
// WinHTTP does) and decides on them with the system clock. Ends at once with kCheckCancelled when
// `cancel` is requested, and with an error that says so when the whole check has taken
// `timeLimit`; either way nothing of the channel is kept or decided, and the requests still under
// way end in the background within the time that was left.
Result<UpdateCheckResult> checkForUpdate(const UpdateCheck& check, std::stop_token cancel = {},
                                         std::chrono::milliseconds timeLimit = kDefaultCheckTimeLimit);

// When to check again after a check that ended with an error: the end of the back-off that a
// failed check started (or of a server's requested wait), else the next regular check.
std::chrono::system_clock::time_point nextUpdateCheck(const std::string& updateFolder);

}  // namespace tov::gamekit
