#pragma once
// Errors that come from the system: the text names the operation and its paths, then gives the
// system's own message, e.g.
//   rename C:\G\Tovellark.exe C:\G\Tovellark.exe.previous: Access is denied.
// and the error keeps the Windows error code.

#include <windows.h>

#include <string>

#include "base/error.h"

namespace tov {

// The system's message for a Windows error code, in US English when the system has it, on one
// line and without a line end.
std::string systemMessage(DWORD code);

// `operationAndPaths` + ": " + the system's message, keeping `code`.
Error systemError(std::string operationAndPaths, DWORD code);

// The same for an operation that takes disk space, of kind ErrorKind::diskFull when the code says
// the disk is full. (A function of its own: the launcher, which has little room, never asks.)
Error writeError(std::string operationAndPaths, DWORD code);

}  // namespace tov
