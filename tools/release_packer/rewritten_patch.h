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
#include "gamekit/delta/reference_rewrite.h"

namespace tov::packer {

struct Prediction {
    std::string predicted;            // the previous file, rewritten
    std::string head;                 // what the rewritten patch starts with: version, SHA-256, map
    gamekit::RewriteOutcome outcome;  // references rewritten, and the span of the previous file they lie in
    gamekit::RewriteSpan nextSpan;    // the same span of the new file
    std::uint64_t mapSize = 0;
    std::uint64_t regions = 0;
    double seconds = 0;               // learning the map and rewriting
};

// Nothing when either file is not a PE32+ image. The prediction is made from the map as the delta
// carries it, encoded and decoded again, so it is the kit's byte for byte.
Result<std::optional<Prediction>> predictPrevious(std::string_view previous, std::string_view next);

// The predicted previous file alone (for tests that hold it against the kit's).
Result<std::string> predictedPrevious(std::string_view previous, std::string_view next);

}  // namespace tov::packer
