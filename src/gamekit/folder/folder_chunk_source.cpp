/*
 * Reads chunks and patches for staging out of a store folder on disk. Each is a whole file named
 * from its digest or patch, and it is bounded by the caller's byte limit. The base source's patch
 * fetch refuses, so only a source that overrides it offers patches.
 */
#include "gamekit/folder/chunk_source.h"

#include "gamekit/folder/folder_paths.h"
#include "gamekit/folder/stored_chunk.h"
#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {

Error FolderChunkSource::fetch(const FolderChunk& chunk, std::size_t limit, std::string& out) {
    Result<std::string> bytes = readWholeFile(pathUnder(storeFolder_, storedChunkName(chunk.sha256)), limit);
    // On a failed read `out` is left untouched and the error is returned.
    if (!bytes) return bytes.error();
    out = std::move(bytes).value();
    return {};
}

Error ChunkSource::fetchPatch(const FolderPatch&, std::size_t, std::string&) { return Error("this chunk source has no patches"); }

Error FolderChunkSource::fetchPatch(const FolderPatch& patch, std::size_t limit, std::string& out) {
    Result<std::string> bytes = readWholeFile(pathUnder(storeFolder_, storedPatchName(patch)), limit);
    if (!bytes) return bytes.error();
    out = std::move(bytes).value();
    return {};
}

}  // namespace tov::gamekit
