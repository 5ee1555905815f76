/*
 * Names chunks and patches in the chunk store, and turns fetched bytes into checked chunk bytes in
 * a std::string. Each entry point converts the digest text to an IndexDigest and the text to byte
 * spans, calls the chunk reader, and gives any failure the corrupt kind.
 */
#include "gamekit/folder/stored_chunk.h"

#include <zstd.h>

#include "gamekit/folder/chunk_reader.h"
#include "gamekit/folder/chunk_store_names.h"

namespace tov::gamekit {
namespace {

// A digest text that does not parse as hex falls back to a default IndexDigest instead of failing
// here.
IndexedChunk indexed(const FolderChunk& chunk) {
    return IndexedChunk{digestFromHex(chunk.sha256).value_or(IndexDigest{}), chunk.size};
}

}  // namespace

std::string storedChunkName(std::string_view sha256) {
    return chunkStorePath(digestFromHex(sha256).value_or(IndexDigest{}));
}

std::string storedPatchName(const FolderPatch& patch) {
    // The target digest comes first, then the source, matching the "<to>.from-<from>" name.
    return chunkPatchStorePath(digestFromHex(patch.to).value_or(IndexDigest{}), digestFromHex(patch.from).value_or(IndexDigest{}));
}

Error readPatchedStoredChunk(std::string_view stored, std::string_view from, const FolderChunk& chunk, std::string& out) {
    std::vector<std::uint8_t> bytes;
    const auto span = [](std::string_view text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // Every reader error becomes corrupt, so callers can treat bad patch data the same as a bad
    // chunk.
    if (Error e = readPatchedChunk(span(stored), span(from), indexed(chunk), bytes)) return std::move(e).withKind(ErrorKind::corrupt);
    out.assign(bytes.begin(), bytes.end());
    return {};
}

// The macro, not the function: the Windows build carries zstd's decoder alone.
std::size_t storedChunkBound(std::size_t size) { return ZSTD_COMPRESSBOUND(size) + 64; }

// Adapts the text to the span overload and copies its checked bytes into out only on success.
Error readStoredChunk(std::string_view compressed, const FolderChunk& chunk, std::string& out) {
    std::vector<std::uint8_t> bytes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(compressed.data());
    if (Error e = readStoredChunk(std::span<const std::uint8_t>(data, compressed.size()), indexed(chunk), bytes)) {
        return std::move(e).withKind(ErrorKind::corrupt);
    }
    out.assign(bytes.begin(), bytes.end());
    return {};
}

}  // namespace tov::gamekit
