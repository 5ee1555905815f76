#pragma once
// Writes a ZIP archive whose bytes depend only on the entries' names and contents: every entry
// has the same fixed time stamp (1980-01-01 00:00, the earliest a ZIP can hold), no attributes,
// no extra fields and no comments, and the entries follow in the order they are added. Entries
// are compressed with Deflate (zlib, best compression) and streamed through fixed buffers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/sha256.h"

namespace tov::packer {

struct ZipEntrySummary {
    std::uint64_t size = 0;            // uncompressed bytes
    std::uint64_t compressedSize = 0;
    std::uint32_t crc32 = 0;
    std::string sha256;                // digest text of the uncompressed bytes
};

class DeterministicZipWriter {
public:
    // Writes into `output`, which must be empty and open for writing.
    explicit DeterministicZipWriter(gamekit::KitFile& output) : output_(output) {}

    // Adds one entry read from `source` to its end. More than `maxSize` bytes are refused.
    Result<ZipEntrySummary> addEntry(std::string_view name, gamekit::KitFile& source, std::uint64_t maxSize);

    // Writes the central directory and the end record; no entry can be added afterwards.
    Error finish();

private:
    struct CentralRecord {
        std::string name;
        std::uint32_t crc32;
        std::uint32_t compressedSize;
        std::uint32_t size;
        std::uint32_t localHeaderOffset;
    };

    Error writeBytes(std::string_view bytes);

    gamekit::KitFile& output_;
    std::uint64_t position_ = 0;
    std::vector<CentralRecord> entries_;
};

}  // namespace tov::packer
