#include "win/named_lock.h"

#include <windows.h>

#include "win/system_error.h"
#include "win/utf16.h"

namespace tov {

Result<std::optional<NamedLock>> NamedLock::tryTake(const std::string& name) {
    // A mutex only for its name: its ownership, tied to a thread, plays no part.
    UniqueKernelHandle object(CreateMutexW(nullptr, FALSE, toUtf16(name).c_str()));
    const DWORD code = GetLastError();
    if (!object) {
        if (code == ERROR_ACCESS_DENIED) return std::optional<NamedLock>();
        return systemError("lock " + name, code);
    }
    if (code == ERROR_ALREADY_EXISTS) return std::optional<NamedLock>();
    return std::optional<NamedLock>(NamedLock(std::move(object)));
}

}  // namespace tov
