#include "gamekit/folder/stored_chunk.h"

#include <zstd.h>

#include "gamekit/trust/sha256.h"

namespace tov::gamekit {

std::string storedChunkName(std::string_view sha256) {
    return std::string(sha256.substr(0, 4)) + "/" + std::string(sha256) + ".zst";
}

// The macro, not the function: the Windows build carries zstd's decoder alone.
std::size_t storedChunkBound(std::size_t size) { return ZSTD_COMPRESSBOUND(size) + 64; }

Error readStoredChunk(std::string_view compressed, const FolderChunk& chunk, std::string& out) {
    const auto corrupt = [&](const std::string& why) {
        return Error("chunk " + chunk.sha256 + " " + why).withKind(ErrorKind::corrupt);
    };
    // The frame says its size before anything is decompressed: a chunk never grows past its index entry.
    const unsigned long long declared = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR) return corrupt("is not a zstd frame");
    if (declared != chunk.size) return corrupt("does not hold the " + std::to_string(chunk.size) + " bytes its index entry gives");
    out.resize(chunk.size);
    const std::size_t got = ZSTD_decompress(out.data(), out.size(), compressed.data(), compressed.size());
    if (ZSTD_isError(got)) return corrupt(std::string("cannot be decompressed: ") + ZSTD_getErrorName(got));
    if (got != chunk.size) return corrupt("does not hold the " + std::to_string(chunk.size) + " bytes its index entry gives");
    Sha256 hash;
    hash.update(out);
    const std::string actual = digestText(hash.finish());
    if (hash.failure()) return hash.failure();
    if (actual != chunk.sha256) return corrupt("does not hash to its name (its bytes hash to " + actual + ")");
    return {};
}

}  // namespace tov::gamekit
