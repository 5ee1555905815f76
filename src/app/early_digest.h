#pragma once
// The SHA-256 of an executable that the swap will move, taken before the swap, while the old game
// still runs, so that after the old game's end only the renames remain. Until the swap the file is
// held open for reading only: nobody can write, rename or delete it through the system meanwhile.
// Its identity (volume, file index, size, last write time), taken before and after the read, is
// asked again at the swap for what the sharing rules do not stop (a writer outside them, such as a
// Linux process beside Wine). A file that is not the one that was read, or one that could not be
// held or read, is hashed again at the swap, so the journal records the bytes that the swap moves.

#include <optional>
#include <string>

#include "base/result.h"
#include "win/readable_file.h"

namespace tov {

struct EarlyDigest {
    std::string path;
    std::string identity;  // the file's identity when it was read; empty: to be hashed at the swap
    std::string sha256;
    std::optional<ReadableFile> held;  // open, sharing reading only, until the swap lets it go
};

// Hashes the file at `path` now and holds it. A path without a file, a file that is held open for
// writing or cannot be read, and one changed while it is read keep no identity and are not held.
EarlyDigest digestEarly(const std::string& path);

// The digest of the file at the path now: the early one when the file is still the one that was
// read, else the file's digest read again; empty when there is no file. The file stays held.
Result<std::string> digestAtSwap(const EarlyDigest& early);

}  // namespace tov
