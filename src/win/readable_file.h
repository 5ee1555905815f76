#pragma once
// A file open for reading, sequentially or at any offset. Errors name the operation and the path
// and keep the system's code: "open C:\G\release.zip: The system cannot find the file specified."

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "win/unique_handle.h"

namespace tov {

class ReadableFile {
public:
    // Opens an existing file for reading; others may read, write, rename or delete it meanwhile,
    // as with any file the launcher only reads.
    static Result<ReadableFile> open(const std::string& path);

    ReadableFile(ReadableFile&&) = default;
    ReadableFile& operator=(ReadableFile&&) = default;

    const std::string& path() const { return path_; }

    Result<std::uint64_t> size() const;

    // Reads the next bytes from the current position; 0 means the end of the file.
    Result<std::size_t> read(char* buffer, std::size_t capacity);

    // Reads from `offset`; 0 means the offset lies at or past the end of the file. Moves the
    // current position, so it is not mixed with read().
    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity);

private:
    ReadableFile(std::string path, UniqueFileHandle handle);

    std::string path_;
    UniqueFileHandle handle_;
};

}  // namespace tov
