#pragma once
// Content-defined chunking: where a byte stream is cut into chunks, decided by the bytes alone, so
// that an insertion or a change moves only the cuts near it and the chunks elsewhere keep their
// names from one release to the next. The packer chunks each file of a game folder with it, and
// the kit chunks an installed file the same way to find the chunks it still holds.
//
// The algorithm, fixed by the index's "format": 1:
// - a buzhash over the last kChunkerWindow bytes (a table of 256 32-bit values made by splitmix64
//   from kChunkerTableSeed; each step rotates the hash left by 1, removes the outgoing byte's
//   value rotated left by kChunkerWindow, adds the incoming one's);
// - each chunk starts with an empty window: hashing begins kChunkerWindow bytes before `minimum`;
// - a chunk ends after the byte at which its length is at least `minimum` and hash % d == d - 1,
//   with d = average - minimum (so chunks average about `average` on varied content), or when its
//   length reaches `maximum`; the stream's last chunk ends with the stream.
//
// It is a pure function of the bytes: fed in pieces of any sizes, it finds the same cuts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/chunking_parameters.h"

namespace tov::gamekit {

inline constexpr std::size_t kChunkerWindow = 48;
inline constexpr std::uint64_t kChunkerTableSeed = 0x746F76656C6C6172;  // "tovellar"

class ContentChunker {
public:
    // The parameters must pass checkChunkingParameters.
    explicit ContentChunker(const ChunkingParameters& parameters);

    struct Scan {
        std::size_t consumed = 0;  // bytes of the piece that belong to the current chunk
        bool chunkEnds = false;    // the current chunk ends with them; the next byte starts a new one
    };

    // Reads `piece` up to the end of the current chunk or of the piece. Call again with the rest of
    // the piece while bytes remain.
    Scan scan(std::span<const std::uint8_t> piece);

    // The length of the current chunk so far; at the end of the stream, when not 0, it is the last
    // chunk.
    std::uint64_t pendingSize() const { return length_; }

private:
    void startChunk();

    ChunkingParameters parameters_;
    std::uint32_t discriminator_;
    std::uint32_t hash_ = 0;
    std::uint64_t length_ = 0;
    std::uint8_t window_[kChunkerWindow] = {};
    std::size_t windowPosition_ = 0;
};

// The chunk sizes of a whole stream held in memory, in order (none for an empty one).
std::vector<std::uint32_t> chunkSizes(std::span<const std::uint8_t> bytes, const ChunkingParameters& parameters);

}  // namespace tov::gamekit
