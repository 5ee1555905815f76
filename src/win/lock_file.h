#pragma once
// A file held open without any sharing marks the folder it lies in as in use: while its holder
// lives nobody else can open it, and the system closes it when the holder's process ends, however
// it ends. Only someone who may create files in that folder can hold it, and every way of reaching
// the folder (letter case, 8.3 names, another drive letter, a junction, a UNC path) meets the same
// file, so the file system decides which folder is which. Taking it never waits.

#include <string>

#include "base/result.h"
#include "win/unique_handle.h"

namespace tov {

class LockFile {
public:
    // What becomes of the file when its holder lets go or ends.
    enum class Afterwards {
        removed,  // deleted with its handle: a file left by a power loss is simply opened again
        kept,     // stays, free, so that a later look tells an ended holder from none at all
    };

    // The lock, or an error: heldByAnother when another handle holds it, else the reason why the
    // file cannot be made (a folder the caller may not write). A folder standing at the lock's name
    // would otherwise shut the lock off for good: the lock is then the file of the same name inside
    // that folder. Every taker goes the same way, and the folder can neither be removed while that
    // file is held nor made while the file of its name is.
    static Result<LockFile> take(const std::string& path, Afterwards afterwards);

    LockFile(LockFile&&) = default;
    LockFile& operator=(LockFile&&) = default;

    // Lets go: from here on the file no longer marks its folder as in use.
    void release() { handle_.reset(); }

private:
    explicit LockFile(UniqueFileHandle handle) : handle_(std::move(handle)) {}
    UniqueFileHandle handle_;
};

// True for the error of LockFile::take when another handle holds the lock.
bool heldByAnother(const Error& error);

enum class LockFileState {
    absent,  // there is no such file
    free,    // it is there and nobody holds it
    held,    // a live process holds it
};

Result<LockFileState> lockFileState(const std::string& path);

}  // namespace tov
