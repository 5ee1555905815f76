#pragma once
// The kit's UTF-8 paths as the UTF-16 paths that Windows calls take. Windows only.

#include <string>

#include "base/result.h"

namespace tov::gamekit {

// A path for a Windows call. Refused: a NUL, which would silently cut the path short, and invalid
// UTF-8, which would silently name another file.
Result<std::wstring> windowsPath(const std::string& path);

}  // namespace tov::gamekit
