#pragma once
// Two ways of renaming a finished file over the one it replaces, besides renameReplace: one that
// is on the disk when it returns, and one that a reader holding the old file open cannot break.
// Both fail as renameReplace does, with its error texts.

#include <string>

#include "base/error.h"

namespace tov {

// renameReplace, and the rename is written through to the disk before this returns, so that it
// survives a power loss right after.
Error renameReplaceDurably(const std::string& from, const std::string& to);

// renameReplace for a file that other processes read while it is replaced. Where the system
// allows it (Windows 10 1607 and later, on NTFS), the rename has POSIX semantics: a reader that
// has the old file open, sharing deletion as readers of such a file do, keeps reading the old
// content and does not make the rename fail. Elsewhere it is renameReplace, tried again for up to
// a second while a reader's handle keeps the old file (access denied, sharing violation).
Error renameReplaceUnderReaders(const std::string& from, const std::string& to);

}  // namespace tov
