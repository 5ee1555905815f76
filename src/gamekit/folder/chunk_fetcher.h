#pragma once
// Fetches the chunks a plan lacks over several connections at once into the chunk cache: each is
// decompressed and checked against its name before it is written, written through a ".part" file
// and renamed, so the cache holds only whole, checked chunks and a later run goes on from it.
// Memory stays at one chunk and its stored form per worker, whatever the game's size.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "gamekit/folder/chunk_source.h"
#include "gamekit/folder/folder_index.h"
#include "gamekit/folder/folder_plan.h"

namespace tov::gamekit {

struct TransferCounters {
    std::atomic<std::uint64_t> fetched{0};  // uncompressed bytes of chunks fetched and checked
    std::atomic<std::uint64_t> written{0};  // bytes of staged files written
    std::atomic<bool> stop{false};          // set to have the workers stop after their chunk
};

// The chunk cache's file of `sha256`.
std::string cachedChunkPath(const std::string& chunkCache, std::string_view sha256);

// One chunk fetched, checked and put into the cache; `buffer` and `stored` are the caller's, reused.
// With `patch`, the chunk is fetched as that patch of a chunk the game folder holds, and whole
// when the patch or the chunk it was made from fails its check.
Error fetchIntoCache(const FolderChunk& chunk, ChunkSource& source, const std::string& chunkCache, std::string& buffer,
                     std::string& stored, const PlannedPatch* patch = nullptr);

// Exactly `size` bytes at `offset` of the file at `path`, or false.
bool readFileRange(const std::string& path, std::uint64_t offset, std::size_t size, std::string& out);

// Every chunk of `chunks` into the cache with `workers` at once. The first failure stops the
// others and is returned (ErrorKind::cancelled when `counters.stop` was set from outside).
Error fetchChunks(const std::vector<FolderChunk>& chunks, const std::map<std::string, PlannedPatch>& patches,
                  ChunkSource& source, const std::string& chunkCache, unsigned workers, TransferCounters& counters);

}  // namespace tov::gamekit
