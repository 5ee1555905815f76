#pragma once
// A chunk as it arrives from a chunk store, made into the chunk's bytes and checked against its
// name before anything uses it: one zstd frame that states its content size, the size the index
// gives, and bytes whose SHA-256 is the chunk's name. A patch is read the same way, decoded with
// the chunk it was made from as its prefix. Any failure is an error of kind corrupt (fetch the
// chunk again, or the whole chunk in place of its patch); nothing is allocated for what a frame
// merely claims beyond the index's size.

#include <cstdint>
#include <span>
#include <vector>

#include "base/release_index.h"
#include "base/result.h"

namespace tov::gamekit {

// The largest window a store file may ask of the decoder: a patch's prefix and its chunk, each
// at most kMaxChunkMaximum bytes.
inline constexpr int kChunkWindowLogMax = 25;

// Decodes `stored` (the file `chunkStorePath(expected.sha256)`) into `bytes` and checks it.
Error readStoredChunk(std::span<const std::uint8_t> stored, const IndexedChunk& expected, std::vector<std::uint8_t>& bytes);

// Decodes `patch` (the file `chunkPatchStorePath(expected.sha256, from's name)`) with `from`, the
// bytes of the chunk it was made from, into `bytes` and checks it.
Error readPatchedChunk(std::span<const std::uint8_t> patch, std::span<const std::uint8_t> from, const IndexedChunk& expected,
                       std::vector<std::uint8_t>& bytes);

}  // namespace tov::gamekit
