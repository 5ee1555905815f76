#pragma once
// Staged rollouts. Each install draws a number once, from the system's random source, and keeps it
// in the update folder (rollout-bucket.txt); a release whose manifest says `rollout: P` is offered
// while the number falls within the first P percent of its range. Raising P only adds installs, and
// `rollout: 0` halts a release for everyone not yet updated.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::gamekit {

inline constexpr std::string_view kRolloutBucketFileName = "rollout-bucket.txt";
// The bucket's range: hundredths of a percent.
inline constexpr std::uint32_t kRolloutBuckets = 10000;

// This install's number in [0, kRolloutBuckets), drawn and kept on first use. A damaged file is
// replaced by a new draw: the number only spreads installs, it guards nothing.
Result<std::uint32_t> rolloutBucket(const std::string& updateFolder);

// True when an install with `bucket` is among the first `percent` percent (0 to 100).
bool withinRollout(std::uint32_t bucket, unsigned percent);

// A number from the system's random source (CNG on Windows, getrandom elsewhere).
Result<std::uint32_t> systemRandom();

}  // namespace tov::gamekit
