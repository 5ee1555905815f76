#pragma once
// Verifies the downloaded release and extracts the two executables into the staging directory.
//
//   Result<ExtractedPaths> extracted = unpack(stagingDirectory, record);
//   if (!extracted) return extracted.error();
//   const std::string& newGame = extracted->at(std::string(kGameExecutableName));
//
// Nothing outside the staging directory is written and nothing is deleted: after a failure the
// files already extracted stay where they are, for the caller to remove with the directory.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/install_error_texts.h"
#include "base/job.h"
#include "base/release_names.h"
#include "base/result.h"

namespace tov {

// The errors of unpack's own checks are kDownloadChecksumMismatch, kDuplicateOrOversizedExecutable,
// kIncompleteWindowsRelease and kExecutableChecksumMismatch (base/install_error_texts.h); every
// other failure is passed on unchanged from the file operation or the ZIP reader that met it.

// Executable name -> path of its extracted copy in the staging directory.
using ExtractedPaths = std::map<std::string, std::string>;

// Checks the archive's SHA-256 against record.SHA256, extracts Tovellark.exe and
// TovellarkLauncher.exe from the archive's root into `stagingDirectory` (which must exist and hold
// neither), and checks the extracted game's SHA-256 against record.ExecutableSHA256. On success the
// map holds exactly the two names; every file and the archive are closed, and the extracted files
// are flushed to disk.
Result<ExtractedPaths> unpack(const std::string& stagingDirectory, const job& record);

}  // namespace tov
