/*
 * Builds the rewritten previous executable that a delta is patched against, together with its
 * head, sizes and the time the whole work took.
 */
#include "release_packer/rewritten_patch.h"

#include <chrono>

#include "gamekit/delta/delta_container.h"
#include "gamekit/delta/pe_image.h"
#include "gamekit/delta/region_map.h"
#include "release_packer/region_map_builder.h"

namespace tov::packer {

Result<std::optional<Prediction>> predictPrevious(std::string_view previous, std::string_view next) {
    const auto started = std::chrono::steady_clock::now();
    const std::optional<gamekit::PeImage> oldImage = gamekit::readPeImage(previous);
    const std::optional<gamekit::PeImage> newImage = gamekit::readPeImage(next);
    // An image that is not PE32+ on either side gives success with nothing in it, not an error;
    // only predictedPrevious turns that into one.
    if (!oldImage || !newImage) return std::optional<Prediction>();
    Prediction prediction;
    const std::string map = gamekit::encodeRegionMap(buildRegionMap(previous, *oldImage, next, *newImage));
    Result<gamekit::RegionMap> carried = gamekit::decodeRegionMap(map);
    // A map that fails to decode again is an error rather than a silent mismatch with the delta.
    if (!carried) return Error::wrapping("the region map does not read back: " + carried.error().text(), carried.error());
    prediction.mapSize = map.size();
    // Both kinds of region count toward the total.
    prediction.regions = carried->regions.size() + carried->nameRegions.size();
    // The copy is rewritten in place, so the caller's previous bytes stay untouched.
    prediction.predicted = std::string(previous);
    Result<gamekit::RewriteOutcome> outcome =
        gamekit::rewriteReferences(prediction.predicted.data(), prediction.predicted.size(), *carried);
    if (!outcome) return outcome.error();
    prediction.outcome = *outcome;
    prediction.nextSpan = gamekit::rewriteSpanOf(*newImage, next.size());
    // The head holds a digest of the rewritten file over the span its references lie in, followed
    // by the encoded map.
    prediction.head =
        gamekit::encodeRewriteHead(gamekit::predictionDigest(prediction.predicted, prediction.outcome.span), map);
    prediction.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return std::optional<Prediction>(std::move(prediction));
}

Result<std::string> predictedPrevious(std::string_view previous, std::string_view next) {
    Result<std::optional<Prediction>> prediction = predictPrevious(previous, next);
    if (!prediction) return prediction.error();
    if (!*prediction) return Error("not a 64-bit Windows executable");
    return std::move(**prediction).predicted;
}

}  // namespace tov::packer
