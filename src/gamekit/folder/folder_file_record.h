#pragma once
// The kit's record of the game folder's files: each file's identity (size and last write time,
// which a rename keeps) with the SHA-256 it had, so an unchanged game is not read again on every
// update; a file whose identity changed is hashed again.

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"
#include "base/result.h"

namespace tov::gamekit {

struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t writeTime = 0;  // the file system's last write time, in its own ticks
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`; an error of isNotExist when there is none.
Result<FileIdentity> identityOf(const std::string& path);

class FolderFileRecord {
public:
    // The record at `path`; empty when it is missing or cannot be read (it is only a shortcut).
    static FolderFileRecord load(const std::string& path);

    // The SHA-256 of the file at `absolutePath` (index path `relative`): the recorded one when its
    // identity is unchanged, else hashed now and recorded. isNotExist when there is no file.
    Result<std::string> digestOf(const std::string& relative, const std::string& absolutePath);
    // Records what the file at `absolutePath` is known to hold (a file the kit just wrote).
    Error remember(const std::string& relative, const std::string& absolutePath, const std::string& sha256);

    Error save(const std::string& path) const;

private:
    struct Entry {
        FileIdentity identity;
        std::string sha256;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace tov::gamekit
