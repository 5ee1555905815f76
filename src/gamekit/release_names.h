#pragma once
// What the launcher accepts in a release: the two executables by these exact names (byte for
// byte, case-sensitive, at the root of the archive), each at most this large.

#include <cstdint>
#include <string_view>

namespace tov::gamekit {

inline constexpr std::string_view kGameExecutableName = "Tovellark.exe";
inline constexpr std::string_view kLauncherExecutableName = "TovellarkLauncher.exe";
inline constexpr std::uint64_t kMaxExecutableSize = 0x20000000;

}  // namespace tov::gamekit
