#pragma once
// One entry of a ZIP archive as its central-directory record describes it.

#include <cstdint>
#include <string>

namespace tov {

inline constexpr std::uint16_t kZipMethodStored = 0;
inline constexpr std::uint16_t kZipMethodDeflate = 8;
// General-purpose flag bit 3: CRC-32 and sizes follow the data in a data descriptor.
inline constexpr std::uint16_t kZipFlagDataDescriptor = 0x0008;

struct ZipEntry {
    // The name exactly as stored: no separator or character-set translation, no safety checks.
    std::string name;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    // Sizes and offset as declared, taken from the ZIP64 extra field where the 32-bit ones are full.
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
};

}  // namespace tov
