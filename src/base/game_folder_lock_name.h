#pragma once
// The name of the lock that one install or rollback at a time holds on a game folder. Every
// spelling of the same folder (letter case, slashes, "." and "..", a trailing separator) gives
// the same name; the name is short and holds no backslash, as the system requires of an object
// name after its namespace.

#include <string>
#include <string_view>

namespace tov {

// "Global\TovellarkGameFolder-" and 32 hexadecimal digits made from the cleaned, case-folded
// folder path. Global, so that a player in another session of the same machine is kept out too.
std::string gameFolderLockName(std::string_view folder);

}  // namespace tov
