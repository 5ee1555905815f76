/*
 * Finds content-defined cut points. A 256-entry table is built at compile time, and scan rolls a
 * buzhash over the last kChunkerWindow bytes. The chunker keeps its hash, length and window
 * between calls, so a stream fed in pieces gives the same cuts. chunkSizes drives scan over a
 * whole buffer.
 */
#include "gamekit/folder/content_chunker.h"

#include <algorithm>
#include <array>
#include <bit>

namespace tov::gamekit {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    std::uint64_t state = kChunkerTableSeed;
    for (std::uint32_t& value : table) {
        // splitmix64
        state += 0x9E3779B97F4A7C15;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        value = std::uint32_t((z ^ (z >> 31)) >> 32);
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();
// 48 % 32 = 16. A byte that entered 48 steps ago has been rotated left 48 times, which on 32 bits
// equals 16, so XOR with its value rotated by 16 removes it.
constexpr int kOutgoingRotation = int(kChunkerWindow % 32);

}  // namespace

ContentChunker::ContentChunker(const ChunkingParameters& parameters)
    : parameters_(parameters), discriminator_(parameters.average - parameters.minimum) {}

void ContentChunker::startChunk() {
    hash_ = 0;
    length_ = 0;
    // window_ is not cleared: until kChunkerWindow bytes are hashed, scan only writes slots and
    // never reads them.
    windowPosition_ = 0;
}

ContentChunker::Scan ContentChunker::scan(std::span<const std::uint8_t> piece) {
    // For example, minimum 16384 gives hashFrom 16336, so the window is full exactly when a cut
    // first becomes allowed. A minimum of at most 48 hashes from the first byte.
    const std::uint64_t hashFrom = parameters_.minimum > kChunkerWindow ? parameters_.minimum - kChunkerWindow : 0;
    std::size_t i = 0;
    // Bytes before the window's start only count.
    if (length_ < hashFrom) {
        const std::uint64_t skip = std::min<std::uint64_t>(hashFrom - length_, piece.size());
        length_ += skip;
        i = std::size_t(skip);
    }
    for (; i < piece.size(); ++i) {
        const std::uint8_t in = piece[i];
        const std::uint64_t hashed = length_ - hashFrom;  // bytes in the window before this one
        if (hashed < kChunkerWindow) {
            // The window is still filling, so no byte leaves.
            hash_ = std::rotl(hash_, 1) ^ kTable[in];
        } else {
            const std::uint8_t out = window_[windowPosition_];
            hash_ = std::rotl(hash_, 1) ^ std::rotl(kTable[out], kOutgoingRotation) ^ kTable[in];
        }
        window_[windowPosition_] = in;
        windowPosition_ = windowPosition_ + 1 == kChunkerWindow ? 0 : windowPosition_ + 1;
        ++length_;
        // maximum forces a cut whatever the hash; a cut also resets the state so the next chunk
        // starts with an empty window.
        if (length_ >= parameters_.maximum ||
            (length_ >= parameters_.minimum && hash_ % discriminator_ == discriminator_ - 1)) {
            startChunk();
            return Scan{i + 1, true};
        }
    }
    return Scan{piece.size(), false};
}

std::vector<std::uint32_t> chunkSizes(std::span<const std::uint8_t> bytes, const ChunkingParameters& parameters) {
    ContentChunker chunker(parameters);
    std::vector<std::uint32_t> sizes;
    std::uint64_t chunkStart = 0, position = 0;
    while (position < bytes.size()) {
        const ContentChunker::Scan scan = chunker.scan(bytes.subspan(position));
        position += scan.consumed;
        if (scan.chunkEnds) {
            sizes.push_back(std::uint32_t(position - chunkStart));
            chunkStart = position;
        }
    }
    // Bytes after the last cut form the final chunk. An empty stream never enters the loop and
    // yields no sizes.
    if (position > chunkStart) sizes.push_back(std::uint32_t(position - chunkStart));
    return sizes;
}

}  // namespace tov::gamekit
