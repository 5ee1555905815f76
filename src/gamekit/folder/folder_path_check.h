#pragma once
// The rules a path of a folder release's index obeys, so that no index can name a file outside
// the game folder, a device, a stream or one of the update's own files.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tov::gamekit {

// Success, or an error of kind invalidInput that names the rule `path` breaks.
Error checkFolderPath(std::string_view path);

// `path` with every letter folded (base/casefold.h): two paths that Windows takes for one file
// have the same key.
std::string foldedPathKey(std::string_view path);

}  // namespace tov::gamekit
