#pragma once
// File operations on UTF-8 paths. Every error names the operation and the path or paths and
// carries the system's message and error code, e.g. "remove C:\G\Tovellark.exe: Access is denied."
// with code 5. `isNotExist` (base/error.h) tells "does not exist" apart from other failures.
// A path holding a NUL character is refused with code 123 (ERROR_INVALID_NAME): Windows would end
// it at the NUL and act on another file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "win/unique_handle.h"

namespace tov {

struct FileStatus {
    std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_* of the file the path leads to
    std::uint64_t size = 0;
    bool isDirectory() const;
};

// Succeeds when the path exists and its attributes can be read; links are followed, so a link
// whose target is missing fails.
Result<FileStatus> statPath(const std::string& path);

// Deletes a file, clearing its read-only attribute first; a path that is a directory is removed
// when it is empty. A file in use as a running executable cannot be removed (code 5).
Error removePath(const std::string& path);

// Moves a file or directory to a new name on the same volume, replacing a file that bears the new
// name. It never copies: another volume fails. A running executable can be moved this way.
Error renameReplace(const std::string& from, const std::string& to);

// Reads a file from its start: all of it, or the first limit + 1 bytes when it is longer, so that
// the caller sees that it exceeds `limit` without it ever being read whole.
Result<std::string> readFileHead(const std::string& path, std::size_t limit);

// Creates the file or truncates an existing one (a read-only file is refused), writes `bytes`
// and closes it. The new file is not read-only.
Error writeWholeFile(const std::string& path, std::string_view bytes);

// A file open for writing. Each step has its own error; close() reports what closing reports.
// Dropping an open file closes it without a report.
class WritableFile {
public:
    enum class Creation { MustBeNew, CreateOrTruncate };
    // Opens `path` for writing only, letting others read it meanwhile.
    static Result<WritableFile> create(const std::string& path, Creation creation);

    WritableFile(WritableFile&&) = default;
    WritableFile& operator=(WritableFile&&) = default;

    const std::string& path() const { return path_; }
    bool isOpen() const { return handle_.valid(); }

    Error write(std::string_view bytes);
    // Asks the system to put the written bytes on the disk (FlushFileBuffers).
    Error flush();
    Error close();

private:
    WritableFile(std::string path, UniqueFileHandle handle);

    std::string path_;
    UniqueFileHandle handle_;
};

// Creates a new file for writing; fails when the path exists already (code 80).
Result<WritableFile> createExclusive(const std::string& path);

// Makes a new directory named `prefix` followed by the decimal digits of a random 32-bit number
// inside `parent`, choosing another number while the name is taken. Returns its path.
Result<std::string> makeUniqueDirectory(const std::string& parent, std::string_view prefix);

// Removes a directory with everything in it, or a single file. A path that does not exist counts
// as removed. Links inside are removed themselves, never followed. It carries on past a failure
// and returns the first one.
Error removeTree(const std::string& path);

}  // namespace tov
