#pragma once
// The files that downloads made in the update folder, each under the version it was fetched for,
// so that once a release is installed the others' archives, rebuilt archives, deltas and partial
// files can go, and nothing the kit did not make is ever removed. The record is
// downloaded-files.txt in the update folder: one line per file, "<version> <name>".

#include <string>
#include <string_view>

#include "base/error.h"

namespace tov::gamekit {

inline constexpr std::string_view kDownloadRecordFileName = "downloaded-files.txt";

// Adds `name` (a plain file name in `updateFolder`) under `version` before a download writes it;
// nothing when it is recorded already.
Error recordDownloadedFile(const std::string& updateFolder, std::string_view version, std::string_view name);

// Removes the recorded files of every version but `installed`, with their ".part" and
// ".part.validator" files, and forgets them. Names that are not plain file names of a download
// (a record edited by hand) are forgotten and nothing else. Best effort: a file that cannot be
// removed now stays recorded for the next time.
void removeOtherReleasesFiles(const std::string& updateFolder, std::string_view installed);

// True when `name` can be a download's file in the update folder: a plain file name that stays in
// the folder and is none of the files the update or the channel keeps.
bool isDownloadFileName(std::string_view name);

}  // namespace tov::gamekit
