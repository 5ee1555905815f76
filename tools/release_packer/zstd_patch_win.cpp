/*
 * Reports that patches cannot be made in this build, and refuses every request, pointing to the
 * native packer with --delta-from.
 */
#include "release_packer/zstd_patch.h"

namespace tov::packer {

bool canMakeZstdPatches() { return false; }

Result<std::string> makeZstdPatch(std::string_view, std::string_view) {
    return Error("this packer cannot make deltas: the Windows build carries the Zstandard decoder only; "
                 "run the native packer (Linux) with --delta-from");
}

}  // namespace tov::packer
