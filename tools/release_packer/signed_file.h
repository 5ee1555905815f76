#pragma once
// The packer's half of the channel's signed files (gamekit/trust/signed_envelope.h): the payload
// signed with each key given, the envelope written through a ".part" file and a rename, and the
// counters (a manifest's sequence, a keys document's version) that grow with every signing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamekit/trust/utc_time.h"

namespace tov::packer {

inline constexpr std::int64_t kSecondsPerDay = 86400;
// Longer is refused: a file that never goes stale is what expiry is there to prevent.
inline constexpr unsigned kMaxExpiryDays = 3650;

// The PEM text of the private key at `path`.
Result<std::string> readKeyFile(const std::string& path);

// The envelope of `payload`, signed by each of `keyPems` (each signature naming its key's id).
Result<std::string> signedFile(std::string_view payload, const std::vector<std::string>& keyPems);

// A replaced file's counter this far above the signing time was not made by signing at the rate of
// the clock (nor by a clock set back a little): a leaked key wrote it, or a hand, and continuing it
// would leave every later time-based counter below it.
inline constexpr std::uint64_t kMaxCounterLead = 86400;

// The next value of a counter at `now`: the signing time in seconds, or one more than the value in
// the file being replaced when that is at or above it by at most kMaxCounterLead (two signings in a
// second, or a clock set back, never make a counter go down).
std::uint64_t nextCounter(gamekit::UtcSeconds now, std::optional<std::uint64_t> previous);

// The expiry `days` after `now`, or a usage error.
Result<gamekit::UtcSeconds> expiryAfter(gamekit::UtcSeconds now, unsigned days);

// A whole number on the command line.
Result<std::uint64_t> parseCount(std::string_view option, std::string_view text);

}  // namespace tov::packer
