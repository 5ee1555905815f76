#pragma once
// A chunk as the chunk store holds it: one zstd frame named by the SHA-256 of its uncompressed
// bytes. Nothing fetched is used before it has been decompressed and checked against its name.

#include <string>
#include <string_view>

#include "base/error.h"
#include "gamekit/folder/folder_index.h"

namespace tov::gamekit {

// The store's name of `sha256`'s chunk, relative to the store: "<first 4 hex digits>/<sha256>.zst".
std::string storedChunkName(std::string_view sha256);

// Decompresses `compressed` into `out` (resized to chunk.size) and checks it (chunk_reader.h). An error of kind
// corrupt when the frame is not zstd, does not hold exactly chunk.size bytes or does not hash to
// chunk.sha256.
Error readStoredChunk(std::string_view compressed, const FolderChunk& chunk, std::string& out);

// The store's name of a patch: "<first 4 hex digits of to>/<to>.from-<from>.zst".
std::string storedPatchName(const FolderPatch& patch);

// Decodes the patch `stored` with `from` (the bytes of patch.from) into `out` and checks it
// against `chunk` (patch.to); an error of kind corrupt as readStoredChunk.
Error readPatchedStoredChunk(std::string_view stored, std::string_view from, const FolderChunk& chunk, std::string& out);

// The most bytes a stored chunk of `size` bytes can take: what a fetch may receive.
std::size_t storedChunkBound(std::size_t size);

}  // namespace tov::gamekit
