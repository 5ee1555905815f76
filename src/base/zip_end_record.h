#pragma once
// Finds where a ZIP archive's central directory lies, from the end-of-central-directory record
// and, when that record's fields are full, the ZIP64 locator and end record.

#include <cstdint>

#include "base/random_access_source.h"
#include "base/result.h"

namespace tov {

struct ZipDirectoryLocation {
    // As declared; nothing has been allocated for it, so any value is harmless.
    std::uint64_t entryCount = 0;
    // Lies inside the source.
    std::uint64_t offset = 0;
};

// Fails with kZipNotValid when there is no end record or it points outside the source; a failed
// read of the source is passed on unchanged.
Result<ZipDirectoryLocation> locateCentralDirectory(RandomAccessSource& source);

}  // namespace tov
