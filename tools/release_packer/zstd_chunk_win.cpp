/*
 * Reports that chunks cannot be compressed in this build, and refuses every request with the
 * reason and the packer to use.
 */
#include "release_packer/zstd_chunk.h"

namespace tov::packer {

bool canCompressChunks() { return false; }

Result<std::string> compressChunk(std::span<const std::uint8_t>) {
    return Error("this packer cannot compress chunks (the Windows build carries the zstd decoder alone); "
                 "pack a folder release with the native packer");
}

}  // namespace tov::packer
