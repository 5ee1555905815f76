#pragma once
// A chunk as the chunk store holds it: one zstd frame that states its content size. Made by the
// native packer only: the Windows build carries the decoder alone (cmake/zstd.cmake).

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace tov::packer {

// True where this build can compress chunks.
bool canCompressChunks();

Result<std::string> compressChunk(std::span<const std::uint8_t> bytes);

}  // namespace tov::packer
