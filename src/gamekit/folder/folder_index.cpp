/*
 * Turns the release index decoded by base/release_index.h into the kit's FolderIndex. It copies
 * game, version and chunk maximum, and gives every file, chunk and patch digest as text through
 * digestHex.
 */
#include "gamekit/folder/folder_index.h"

#include "base/release_index.h"

namespace tov::gamekit {
namespace {

// The release index's refusals of a path (the path rules) begin so; every other refusal is of
// damaged or mismatched bytes.
constexpr std::string_view kPathRefused = "release index refused: ";

FolderChunk chunkOf(const IndexedChunk& chunk) { return FolderChunk{digestHex(chunk.sha256), chunk.size}; }

}  // namespace

Result<FolderIndex> decodeFolderIndex(std::string_view bytes) {
    Result<ReleaseIndex> decoded = decodeReleaseIndex(bytes);
    if (!decoded) {
        Error failure = decoded.error();
        // A path refusal is recognised by its text prefix and becomes invalidInput; any other
        // decode failure becomes corrupt.
        const ErrorKind kind = failure.text().starts_with(kPathRefused) ? ErrorKind::invalidInput : ErrorKind::corrupt;
        return std::move(failure).withKind(kind);
    }
    FolderIndex index;
    index.game = decoded->game;
    index.version = decoded->version;
    index.maxChunk = decoded->chunking.maximum;
    index.files.reserve(decoded->files.size());
    for (const IndexedFile& file : decoded->files) {
        FolderFile out{file.path, file.size, digestHex(file.sha256), {}};
        out.chunks.reserve(file.chunks.size());
        for (const IndexedChunk& chunk : file.chunks) out.chunks.push_back(chunkOf(chunk));
        index.files.push_back(std::move(out));
    }
    for (const ChunkPatch& patch : decoded->patches) {
        index.patches.push_back(FolderPatch{digestHex(patch.from), digestHex(patch.to), patch.size});
    }
    return index;
}

}  // namespace tov::gamekit
