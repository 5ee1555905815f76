#pragma once
// A file held open without any sharing marks the folder it lies in as in use: while its holder
// lives nobody else can open it, and the system closes it when the holder's process ends,
// however it ends. Testing it never waits.

#include <string>

#include "base/result.h"
#include "win/unique_handle.h"

namespace tov {

class HeldLockFile {
public:
    // Creates the file (or opens one left by an ended holder) and holds it.
    static Result<HeldLockFile> hold(const std::string& path);

    HeldLockFile(HeldLockFile&&) = default;
    HeldLockFile& operator=(HeldLockFile&&) = default;

    // Closes it: from here on the file no longer marks its folder as in use.
    void release() { handle_.reset(); }

private:
    explicit HeldLockFile(UniqueFileHandle handle) : handle_(std::move(handle)) {}
    UniqueFileHandle handle_;
};

enum class LockFileState {
    absent,  // there is no such file
    free,    // it is there and nobody holds it
    held,    // a live process holds it
};

Result<LockFileState> lockFileState(const std::string& path);

}  // namespace tov
