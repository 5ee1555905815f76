#pragma once
// The file names of the two executables in the game folder. Every comparison with them is byte
// for byte and case-sensitive.

#include <string_view>

namespace tov {

inline constexpr std::string_view kGameExecutableName = "Tovellark.exe";
inline constexpr std::string_view kLauncherExecutableName = "TovellarkLauncher.exe";

}  // namespace tov
