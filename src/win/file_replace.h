#pragma once
// Two ways of renaming a finished file over the one it replaces, besides renameReplace: one that
// is on the disk when it returns, and one that a reader holding the old file open cannot break.
// Both fail as renameReplace does, with its error texts.

#include <cstdint>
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

// Gives the existing file `existing` the second name `link` (a hard link, same volume). File systems
// without hard links (FAT32, exFAT) refuse it with the system's error.
Error createHardLink(const std::string& existing, const std::string& link);

// Moves `from` to `to` only when nothing bears that name; otherwise fails (isAlreadyThere).
Error renameNoReplace(const std::string& from, const std::string& to);

// The error that deleting `path` gives for the system's error `code`, as removePath words it.
Error removalError(const std::string& path, std::uint32_t code);

// The error of a file operation that failed because a file is there already.
bool isAlreadyThere(const Error& e);

// The error of a file operation that failed because the file is in use: a running executable
// cannot be deleted or replaced, and a file open without sharing deletion cannot be either.
bool isInUse(const Error& e);

}  // namespace tov
