#pragma once
// The layout of a ZIP archive of stored (uncompressed) entries whose sizes are known before their
// bytes: each entry's data has a fixed place, so it can be produced straight into the archive,
// and its CRC-32 goes into the headers afterwards. The same fixed time stamp and fields as the
// packer's archives; no ZIP64, so the whole archive stays below 4 GiB.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tov::gamekit {

struct StoredZipEntry {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;          // set by the caller once the data is there
    std::uint64_t headerOffset = 0;
    std::uint64_t dataOffset = 0;
};

class StoredZipLayout {
public:
    // Entries in this order; refused when a name is empty or too long or the archive would need ZIP64.
    static Result<StoredZipLayout> plan(const std::vector<std::pair<std::string, std::uint64_t>>& entries);

    std::vector<StoredZipEntry>& entries() { return entries_; }
    std::uint64_t archiveSize() const { return archiveSize_; }

    // The bytes that go at entries()[i].headerOffset, and those from centralOffset() to the end.
    std::string localHeader(std::size_t i) const;
    std::string centralDirectoryAndEnd() const;
    std::uint64_t centralOffset() const { return centralOffset_; }

private:
    std::vector<StoredZipEntry> entries_;
    std::uint64_t centralOffset_ = 0;
    std::uint64_t archiveSize_ = 0;
};

}  // namespace tov::gamekit
