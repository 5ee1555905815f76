#include "release_packer/zstd_chunk.h"

#include <zstd.h>

#include <memory>

namespace tov::packer {
namespace {

// A middle level, fast enough to pack a game of gigabytes on every build. Changing it changes no
// chunk's name (names are of the uncompressed bytes), only the bytes of chunks written afterwards.
constexpr int kChunkLevel = 9;

struct CompressorDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

}  // namespace

bool canCompressChunks() { return true; }

Result<std::string> compressChunk(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<ZSTD_CCtx, CompressorDeleter> encoder(ZSTD_createCCtx());
    if (!encoder) return Error("zstd: no memory for the encoder");
    std::size_t status = ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_compressionLevel, kChunkLevel);
    if (!ZSTD_isError(status)) status = ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_contentSizeFlag, 1);
    std::string frame(ZSTD_compressBound(bytes.size()), '\0');
    if (!ZSTD_isError(status)) status = ZSTD_compress2(encoder.get(), frame.data(), frame.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(status)) return Error(std::string("zstd: compressing a chunk: ") + ZSTD_getErrorName(status));
    frame.resize(status);
    return frame;
}

}  // namespace tov::packer
