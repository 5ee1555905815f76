#pragma once
// The studio's own record of the releases it packed (`--releases PATH`), one line per release:
//   <version> <archive SHA-256> <SHA-256 of the manifest's release members>
// The release members are the payload after the binding lines, the bytes `refresh` keeps as they
// are. The record stays with the studio (its CI or the machine that packs), never on the origin:
// `refresh` signs again only a manifest whose release it holds, so a manifest that a leaked key
// put on the origin is not given a new life by the studio's own job.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tov::packer {

// Adds the release to the record at `path` (created when missing); a line already there is not
// written twice.
Error recordRelease(const std::string& path, std::string_view version, std::string_view archiveSha256,
                    std::string_view releaseMembers);

// Refuses, with the reason, a manifest whose release (`payload`, whose members after the binding
// lines are `releaseMembers`) the record at `path` does not hold: a version never packed, another
// archive under a packed version's number, or changed members (executables, deltas).
Error checkReleased(const std::string& path, std::string_view payload, std::string_view releaseMembers);

}  // namespace tov::packer
