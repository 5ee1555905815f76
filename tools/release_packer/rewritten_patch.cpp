#include "release_packer/rewritten_patch.h"

#include <chrono>

#include "gamekit/delta/delta_container.h"
#include "gamekit/delta/pe_image.h"
#include "gamekit/delta/reference_rewrite.h"
#include "gamekit/delta/region_map.h"
#include "release_packer/region_map_builder.h"
#include "release_packer/zstd_patch.h"

namespace tov::packer {
namespace {

struct Prediction {
    std::string predicted;
    std::string map;
    gamekit::RewriteOutcome outcome;
    std::uint64_t regions = 0;
};

Result<std::optional<Prediction>> predict(std::string_view previous, std::string_view next) {
    const std::optional<gamekit::PeImage> oldImage = gamekit::readPeImage(previous);
    const std::optional<gamekit::PeImage> newImage = gamekit::readPeImage(next);
    if (!oldImage || !newImage) return std::optional<Prediction>();
    Prediction prediction;
    prediction.map = gamekit::encodeRegionMap(buildRegionMap(previous, *oldImage, next, *newImage));
    Result<gamekit::RegionMap> carried = gamekit::decodeRegionMap(prediction.map);
    if (!carried) return Error::wrapping("the region map does not read back: " + carried.error().text(), carried.error());
    prediction.regions = carried->regions.size();
    prediction.predicted = std::string(previous);
    Result<gamekit::RewriteOutcome> outcome =
        gamekit::rewriteReferences(prediction.predicted.data(), prediction.predicted.size(), *carried);
    if (!outcome) return outcome.error();
    prediction.outcome = *outcome;
    return std::optional<Prediction>(std::move(prediction));
}

}  // namespace

Result<std::optional<RewrittenPatch>> makeRewrittenPatch(std::string_view previous, std::string_view next) {
    const auto started = std::chrono::steady_clock::now();
    Result<std::optional<Prediction>> prediction = predict(previous, next);
    if (!prediction) return prediction.error();
    if (!*prediction) return std::optional<RewrittenPatch>();
    const Prediction& p = **prediction;
    RewrittenPatch made{.patch = std::string(),
                        .changedFields = p.outcome.changedFields,
                        .mapSize = p.map.size(),
                        .regions = p.regions,
                        .seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
    Result<std::string> frame = makeZstdPatch(p.predicted, next);
    if (!frame) return frame.error();
    made.patch = gamekit::encodeRewriteHead(gamekit::predictionDigest(p.predicted, p.outcome.span), p.map) + *frame;
    return std::optional<RewrittenPatch>(std::move(made));
}

Result<std::string> predictedPrevious(std::string_view previous, std::string_view next) {
    Result<std::optional<Prediction>> prediction = predict(previous, next);
    if (!prediction) return prediction.error();
    if (!*prediction) return Error("not a 64-bit Windows executable");
    return std::move(**prediction).predicted;
}

}  // namespace tov::packer
