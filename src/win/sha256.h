#pragma once
// SHA-256 of a file through the system's own implementation (Windows CNG).

#include <string>

#include "base/result.h"
#include "win/readable_file.h"

namespace tov {

// The SHA-256 of the whole file as 64 lower-case hexadecimal digits. The file is read once from
// start to end through a fixed buffer; open and read failures come back as the file operations
// report them ("open <path>: ...", "read <path>: ...").
Result<std::string> digest(const std::string& path);

// The same for a file that is open already: its bytes from the current position to the end,
// which for a file just opened is all of it. Read failures come back as above.
Result<std::string> digest(ReadableFile& file);

}  // namespace tov
