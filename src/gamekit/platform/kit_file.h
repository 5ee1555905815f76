#pragma once
// The few file operations the kit needs, with errors that name the operation and the path.
// Paths are UTF-8; the Windows build opens them as UTF-16, so Cyrillic folder names work.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tov::gamekit {

// An open file, closed when the object goes.
class KitFile {
public:
    enum class Mode {
        Read,            // existing file; others may still read, write, rename or delete it
        CreateTruncate,  // created or emptied, for writing
        CreateNew,       // created for writing (natively for its owner alone); fails when it exists
        Append,          // an existing file, for writing; it is neither emptied nor shared for writing
        Lock,            // created when missing, never emptied, shared with all: for tryLock
    };

    static Result<KitFile> open(const std::string& path, Mode mode);

    KitFile(KitFile&& other) noexcept;
    KitFile& operator=(KitFile&& other) noexcept;
    KitFile(const KitFile&) = delete;
    KitFile& operator=(const KitFile&) = delete;
    ~KitFile();

    // Up to `size` bytes; 0 at the end of the file.
    Result<std::size_t> read(void* buffer, std::size_t size);
    Error write(const void* data, std::size_t size);
    Error write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    Error seek(std::uint64_t offset);
    Result<std::uint64_t> size();
    // Pushes what was written to the disk.
    Error flush();
    // Takes the system's exclusive lock of the file without waiting: false when another open file
    // holds it (in this process or another). It is released when the file closes, or when the
    // holder's process ends, however it ends.
    Result<bool> tryLock();
    // Closes now and reports the failure that a destructor would have to swallow.
    Error close();

    const std::string& path() const { return path_; }

private:
    KitFile(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

    static constexpr std::intptr_t kNoHandle = -1;
    std::string path_;
    std::intptr_t handle_ = kNoHandle;  // a HANDLE on Windows, a descriptor elsewhere
};

// Moves `from` to `to`, replacing a file that is there (same volume).
Error renameReplacing(const std::string& from, const std::string& to);

// Removes a file; fails with a "does not exist" error (isNotExist) when there is none.
Error removeFile(const std::string& path);

// The same, with success when there is no file to remove.
Error removeFileIfPresent(const std::string& path);

// True when both paths name the same existing file or folder (whatever the spelling: links, "..",
// letter case where the file system ignores it); false when either does not exist.
Result<bool> sameFile(const std::string& a, const std::string& b);

// The folder that holds `path` ("." for a bare name), and `name` inside `folder`, with this
// system's separator.
std::string folderOf(const std::string& path);
std::string joinPath(const std::string& folder, std::string_view name);

// The whole file, or an error; a file longer than `maxBytes` is refused.
Result<std::string> readWholeFile(const std::string& path, std::size_t maxBytes);

// Writes `bytes` to `path` + ".part", flushes it and renames it over `path`, so a reader sees the
// old content or the new one whole, never a half-written file.
Error writeFileReplacing(const std::string& path, std::string_view bytes);

// The name of the temporary file that writeFileReplacing renames into place.
std::string partPathOf(const std::string& path);

// The bytes that this process may still write on the volume that holds `folder` (its quota
// included).
Result<std::uint64_t> freeDiskSpace(const std::string& folder);

// Success when `bytes` more fit on the volume of `folder`; otherwise an error of kind
// ErrorKind::diskFull whose text begins with kNotEnoughDiskSpace and says what is missing. A volume
// whose free space cannot be read is let through: the writes themselves then tell.
Error checkDiskSpace(const std::string& folder, std::uint64_t bytes);

// `failure` when it is not of kind ErrorKind::diskFull; otherwise the same failure, its text
// beginning with kNotEnoughDiskSpace, so the player reads the cause first.
Error sayingDiskFull(Error failure);

}  // namespace tov::gamekit
