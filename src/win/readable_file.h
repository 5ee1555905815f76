#pragma once
// A file open for reading, sequentially or at any offset. Errors name the operation and the path
// and keep the system's code: "open C:\G\release.zip: The system cannot find the file specified."

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "win/unique_handle.h"

namespace tov {

class ReadableFile {
public:
    // What others may do with the file while it is open here.
    enum class Sharing {
        // Read, write, rename or delete it, as with any file the launcher only reads.
        WithEveryone,
        // Only read it. Nobody can write, rename or delete it while it is open here, and the open
        // fails (sharing violation, code 32) while someone has it open for writing: what is read
        // is what lies on disk for as long as it stays open.
        ReadersOnly,
    };

    // Opens an existing file for reading, for reads that mostly go from its start to its end.
    static Result<ReadableFile> open(const std::string& path, Sharing sharing = Sharing::WithEveryone);

    ReadableFile(ReadableFile&&) = default;
    ReadableFile& operator=(ReadableFile&&) = default;

    const std::string& path() const { return path_; }

    Result<std::uint64_t> size() const;

    // Reads the next bytes from the current position; 0 means the end of the file.
    Result<std::size_t> read(char* buffer, std::size_t capacity);

    // Reads from `offset`; 0 means the offset lies at or past the end of the file. The current
    // position then lies after the bytes read, so read() goes on from there.
    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity);

private:
    ReadableFile(std::string path, UniqueFileHandle handle);

    std::string path_;
    UniqueFileHandle handle_;
    // The system's current position in the file, while it is known for sure.
    std::optional<std::uint64_t> position_ = 0;
};

}  // namespace tov
