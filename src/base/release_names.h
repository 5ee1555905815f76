#pragma once
// What a release holds and the game folder names: the two executables by these exact names (byte
// for byte, case-sensitive), each at most this large. The launcher and the game developer's kit
// both use them.

#include <cstdint>
#include <string_view>

namespace tov {

inline constexpr std::string_view kGameExecutableName = "Tovellark.exe";
inline constexpr std::string_view kLauncherExecutableName = "TovellarkLauncher.exe";
// Each executable's backup copy is its name with this appended; there is at most one.
inline constexpr std::string_view kBackupSuffix = ".previous";
// The game folder's lock: held, open without sharing, by whoever installs, rolls back, recovers
// or repairs the executables there, and deleted when it is let go. Its name is one of the
// ".tovellark-…" names that only the launcher uses.
inline constexpr std::string_view kGameFolderLockFileName = ".tovellark-lock";
// 512 MiB; a declared size of exactly this much is still accepted.
inline constexpr std::uint64_t kMaxExecutableSize = 0x20000000;

}  // namespace tov
