/*
 * Gives each install a lasting rollout bucket, kept as a decimal line in the update folder and
 * drawn from system randomness the first time. withinRollout compares that bucket with a release's
 * rollout percent.
 */
#include "gamekit/update/rollout.h"

#include <charconv>

#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {
namespace {

constexpr std::size_t kMaxBucketBytes = 16;
constexpr unsigned kWholeRollout = 100;

}  // namespace

Result<std::uint32_t> rolloutBucket(const std::string& updateFolder) {
    const std::string path = joinPath(updateFolder, kRolloutBucketFileName);
    if (Result<std::string> kept = readWholeFile(path, kMaxBucketBytes)) {
        std::uint32_t bucket = 0;
        const char* const end = kept->data() + kept->size();
        auto [after, error] = std::from_chars(kept->data(), end, bucket);
        // Only a whole number below kRolloutBuckets, optionally followed by one newline, is
        // reused. An empty, damaged or out-of-range file is drawn again.
        if (error == std::errc() && (after == end || *after == '\n') && bucket < kRolloutBuckets) return bucket;
    }
    Result<std::uint32_t> random = systemRandom();
    if (!random) return random.error();
    const std::uint32_t bucket = *random % kRolloutBuckets;
    // When the write fails, the error is returned, so a bucket is never used without being kept.
    if (Error e = writeFileReplacing(path, std::to_string(bucket) + "\n")) return e;
    return bucket;
}

bool withinRollout(std::uint32_t bucket, unsigned percent) {
    if (percent >= kWholeRollout) return true;
    // The bucket range is split into 100 slices, so percent 25 admits buckets below 25 ×
    // (kRolloutBuckets / 100).
    return bucket < percent * (kRolloutBuckets / kWholeRollout);
}

}  // namespace tov::gamekit
