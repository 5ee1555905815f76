#pragma once
// The manifest's "deltas": the deltas that rebuild its release from previous ones, as the packer
// lists them:
//
//   "deltas": [{"from": "2.0.0", "from_executable_sha256": "…", "from_launcher_sha256": "…",
//               "url": "tovellark-2.0.0-to-2.1.0.delta", "size": 51234, "sha256": "…"}]
//
// Members of an entry that this kit does not know are passed over.

#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/result.h"
#include "gamekit/release.h"

namespace tov::gamekit {

// Reads the array that `reader` stands before. Each delta's URL is resolved against `manifestUrl`
// under the archive's rules and must name a file other than the archive (`archiveFileName`) and
// other than the files the update keeps. Refused: not an array of objects, a member missing, given
// twice or of the wrong kind, a version that is not dotted numbers, a size of 0 or above 2^53, a
// hash that is not 64 hexadecimal digits, a URL refused, two deltas from the same version.
// Failures of the JSON itself read "is not JSON: …".
Result<std::vector<ReleaseDelta>> readReleaseDeltaList(json::Reader& reader, std::string_view manifestUrl);

// The checks that need the whole manifest: no delta shares the archive's file name.
Error checkDeltaFileNames(const std::vector<ReleaseDelta>& deltas, const std::string& archiveFileName);

}  // namespace tov::gamekit
