/*
 * Checks chunk sizes against the bounds in the header and returns an error that names all three
 * values.
 */
#include "base/chunking_parameters.h"

#include <string>

namespace tov {

Error checkChunkingParameters(const ChunkingParameters& p) {
    // The average may equal the maximum, but the minimum may not equal the average; for example,
    // 64, 65, 65 is accepted.
    if (p.minimum < kMinChunkMinimum || p.minimum >= p.average || p.average > p.maximum || p.maximum > kMaxChunkMaximum) {
        return Error("chunk sizes must be " + std::to_string(kMinChunkMinimum) + " <= min < average <= max <= " +
                     std::to_string(kMaxChunkMaximum) + ", not min " + std::to_string(p.minimum) + ", average " +
                     std::to_string(p.average) + ", max " + std::to_string(p.maximum));
    }
    return {};
}

}  // namespace tov
