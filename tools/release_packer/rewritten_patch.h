#pragma once
// The patch of an executable made against its prediction (gamekit/delta/reference_rewrite.h): the
// packer learns the region map from both releases, rewrites the previous file with it as the kit
// will, and patches against that. The packer then keeps whichever patch is smaller, this one or the
// plain Zstandard patch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::packer {

struct RewrittenPatch {
    std::string patch;                // the rewrite head, the map and the frame
    std::uint64_t changedFields = 0;  // references that the prediction rewrote
    std::uint64_t mapSize = 0;
    std::uint64_t regions = 0;
    double seconds = 0;               // learning the map and rewriting, without the Zstandard patch
};

// Nothing when either file is not a PE32+ image. The prediction is made from the map as the delta
// carries it, encoded and decoded again, so it is the kit's byte for byte; the patch is checked
// by decoding it against the prediction.
Result<std::optional<RewrittenPatch>> makeRewrittenPatch(std::string_view previous, std::string_view next);

// The predicted previous file that a rewritten patch is made against, as the packer makes it
// (for tests that hold it against the kit's).
Result<std::string> predictedPrevious(std::string_view previous, std::string_view next);

}  // namespace tov::packer
