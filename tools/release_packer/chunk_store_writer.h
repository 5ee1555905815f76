#pragma once
// The packer's side of a chunk store (gamekit/folder/chunk_store_names.h): a folder that grows
// with every release published into it. A file that is there is never written again (its name is
// its content); a new one is written through a ".part" file and renamed into place, so the store
// never holds half a chunk. It counts what it added, for the one who publishes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/release_index.h"
#include "base/result.h"

namespace tov::packer {

struct ChunkStoreCounts {
    std::uint64_t chunks = 0;          // chunks put, each time one was put
    std::uint64_t newChunks = 0;       // of these, chunks the store lacked
    std::uint64_t newChunkBytes = 0;   // their bytes as stored (compressed)
    std::uint64_t newPatches = 0;
    std::uint64_t newPatchBytes = 0;
};

class ChunkStoreWriter {
public:
    explicit ChunkStoreWriter(std::string root) : root_(std::move(root)) {}

    // Stores the chunk `name` (whose bytes are `bytes`) unless the store has it; gives the size
    // of its store file either way.
    Result<std::uint64_t> putChunk(const IndexDigest& name, std::span<const std::uint8_t> bytes);

    // Stores a patch unless the store has it.
    Error putPatch(const IndexDigest& to, const IndexDigest& from, std::string_view patch);

    // A chunk's bytes from the store, checked against its name.
    Error readChunk(const IndexedChunk& chunk, std::vector<std::uint8_t>& bytes) const;

    const ChunkStoreCounts& counts() const { return counts_; }
    const std::string& root() const { return root_; }

private:
    // The store file's size, or nothing when the store lacks it.
    Result<std::optional<std::uint64_t>> storedSize(const std::string& relativePath) const;
    Error writeNew(const std::string& relativePath, std::string_view bytes);

    std::string root_;
    ChunkStoreCounts counts_;
};

}  // namespace tov::packer
