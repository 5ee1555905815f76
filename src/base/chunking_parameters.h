#pragma once
// The sizes of content-defined chunks, as a release index states them ("chunking") and the chunker
// (src/gamekit/folder/content_chunker.h) takes them: no chunk is shorter than `minimum` (but a
// file's last one) nor longer than `maximum`, and on varied content they average about `average`.

#include <cstdint>

#include "base/error.h"

namespace tov {

struct ChunkingParameters {
    std::uint32_t minimum = 16 * 1024;
    std::uint32_t average = 64 * 1024;
    std::uint32_t maximum = 256 * 1024;

    bool operator==(const ChunkingParameters&) const = default;
};

// Below this a chunk's name and its store entry cost more than its bytes.
inline constexpr std::uint32_t kMinChunkMinimum = 64;
// A reader keeps one largest chunk in memory per connection: this bounds it.
inline constexpr std::uint32_t kMaxChunkMaximum = 16 * 1024 * 1024;

// Accepted: kMinChunkMinimum <= minimum < average <= maximum <= kMaxChunkMaximum.
Error checkChunkingParameters(const ChunkingParameters& parameters);

}  // namespace tov
