#pragma once
// Files that another program holds open: a rename that waits a while for it to let go, and the
// question whether a file is in use (a running executable, or open without sharing).

#include <chrono>
#include <string>

#include "base/error.h"

namespace tov {

// renameNoReplace, tried again while the file is in use (isInUse), for up to `patience` in all.
// The error is the last attempt's, which names both paths.
Error renameWhenFree(const std::string& from, const std::string& to, std::chrono::milliseconds patience);

// True when the file at `path` cannot be opened for writing because it is in use: it runs, or
// another program holds it open without sharing.
bool isFileInUse(const std::string& path);

}  // namespace tov
