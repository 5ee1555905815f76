#pragma once
// The SHA-256 of a file as the launcher writes it: 64 lower-case hexadecimal digits. A game can
// check its download with it before it ends for the update, where a bad download can still be
// fetched again instead of ending in the launcher's error dialog.

#include <cstdint>
#include <string>

#include "base/result.h"

namespace tov::gamekit {

struct FileDigest {
    std::string sha256;  // digest text
    std::uint64_t size = 0;
};

// Reads the file once, through a fixed buffer.
Result<FileDigest> fileDigest(const std::string& path);

}  // namespace tov::gamekit
