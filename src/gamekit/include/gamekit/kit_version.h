#pragma once
// The kit's own version, as its CMake package and gamekit.dll carry it (such as "1.2.0"): for a
// game's log or its "about" box. Not the game's version.

#include <string_view>

namespace tov::gamekit {

// A text that ends with a zero byte and lives as long as the program.
std::string_view kitVersion();

}  // namespace tov::gamekit
