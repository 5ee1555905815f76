/*
 * Adds content-named chunks and patches to a store folder on disk and reads chunks back. Both put
 * methods first ask storedSize whether the file exists and write only when it does not. They then
 * add to counts_ for what they wrote. Presence alone counts as having a file; its content is not
 * compared.
 */
#include "release_packer/chunk_store_writer.h"

#include "gamekit/folder/chunk_reader.h"
#include "gamekit/folder/chunk_store_names.h"
#include "gamekit/platform/kit_file.h"
#include "release_packer/folder_listing.h"
#include "release_packer/zstd_chunk.h"

namespace tov::packer {

Result<std::optional<std::uint64_t>> ChunkStoreWriter::storedSize(const std::string& relativePath) const {
    Result<gamekit::KitFile> file = gamekit::KitFile::open(gamekit::joinPath(root_, relativePath), gamekit::KitFile::Mode::Read);
    if (!file) {
        // Only a not-exist error means absent. Any other open failure is passed up, so a file that
        // cannot be opened is not written over.
        if (isNotExist(file.error())) return std::optional<std::uint64_t>();
        return file.error();
    }
    Result<std::uint64_t> size = file->size();
    if (!size) return size.error();
    return std::optional<std::uint64_t>(*size);
}

Error ChunkStoreWriter::writeNew(const std::string& relativePath, std::string_view bytes) {
    const std::string path = gamekit::joinPath(root_, relativePath);
    // The parent folders are created first, because the store path can lie in folders that do not
    // exist yet.
    if (Error e = createFolders(gamekit::folderOf(path))) return e;
    return gamekit::writeFileReplacing(path, bytes);
}

Result<std::uint64_t> ChunkStoreWriter::putChunk(const IndexDigest& name, std::span<const std::uint8_t> bytes) {
    // This is counted before the lookup, so chunks includes puts that later fail.
    ++counts_.chunks;
    const std::string relative = gamekit::chunkStorePath(name);
    Result<std::optional<std::uint64_t>> existing = storedSize(relative);
    if (!existing) return existing.error();
    // An existing chunk's size comes from disk, so both branches return the stored (compressed)
    // size.
    if (*existing) return **existing;
    Result<std::string> frame = compressChunk(bytes);
    if (!frame) return frame.error();
    if (Error e = writeNew(relative, *frame)) return e;
    ++counts_.newChunks;
    counts_.newChunkBytes += frame->size();
    return std::uint64_t(frame->size());
}

Error ChunkStoreWriter::putPatch(const IndexDigest& to, const IndexDigest& from, std::string_view patch) {
    const std::string relative = gamekit::chunkPatchStorePath(to, from);
    Result<std::optional<std::uint64_t>> existing = storedSize(relative);
    if (!existing) return existing.error();
    if (*existing) return {};
    // A patch is stored as given, without compression, and newPatchBytes counts those bytes.
    if (Error e = writeNew(relative, patch)) return e;
    ++counts_.newPatches;
    counts_.newPatchBytes += patch.size();
    return {};
}

Error ChunkStoreWriter::readChunk(const IndexedChunk& chunk, std::vector<std::uint8_t>& bytes) const {
    // A stored chunk is at most a little larger than its bytes; twice is more than zstd ever adds.
    Result<std::string> stored = gamekit::readWholeFile(gamekit::joinPath(root_, gamekit::chunkStorePath(chunk.sha256)),
                                                        std::size_t(chunk.size) * 2 + 1024);
    if (!stored) return stored.error();
    return gamekit::readStoredChunk(std::span(reinterpret_cast<const std::uint8_t*>(stored->data()), stored->size()), chunk, bytes);
}

}  // namespace tov::packer
