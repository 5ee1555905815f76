#pragma once
// Zstandard patches: the new file compressed with the previous one as its prefix (what
// `zstd --patch-from` makes), with long-distance matching so that matches anywhere in an
// executable of hundreds of megabytes are found. Made by the native packer only: the Windows
// build carries the decoder alone (cmake/zstd.cmake).

#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::packer {

// True where this build can make patches.
bool canMakeZstdPatches();

// One frame that rebuilds `next` from `previous`; checked by decoding it again before it is
// returned, so a patch that would not rebuild `next` byte for byte never leaves the packer.
Result<std::string> makeZstdPatch(std::string_view previous, std::string_view next);

}  // namespace tov::packer
