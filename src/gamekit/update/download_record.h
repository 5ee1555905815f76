#pragma once
// The files that downloads made in the update folder, each under the version it was fetched for,
// so that once a release is installed the archives, rebuilt archives, deltas and partial files of
// it and of older releases can go, and nothing the kit did not make is ever removed. The record is
// downloaded-files.txt in the update folder: one line per file, "<version> <name>".

#include <string>
#include <string_view>

#include "base/error.h"

namespace tov::gamekit {

inline constexpr std::string_view kDownloadRecordFileName = "downloaded-files.txt";

// Adds `name` (a plain file name in `updateFolder`) under `version` before a download writes it;
// nothing when it is recorded already.
Error recordDownloadedFile(const std::string& updateFolder, std::string_view version, std::string_view name);

// Removes the recorded files of every version not newer than `installed` (in the channel's order
// of versions) but `requested`, with their ".part" and ".part.validator" files, and forgets them.
// The files of newer versions, a cancelled download's ".part" among them, stay. Names that are not
// plain file names of a download (a record edited by hand) are forgotten and nothing else; a
// version that is not one stays recorded and its files untouched. Best effort: a file that cannot
// be removed now stays recorded for the next time.
void removeDownloadsNotNewerThan(const std::string& updateFolder, std::string_view installed,
                                 std::string_view requested);

// What a download of `requested` calls before it writes anything: when the update folder's status
// file reports an install complete, the files of that release and older ones go
// (removeDownloadsNotNewerThan). Any other report, or none, removes nothing.
void removeDownloadsOfInstalledRelease(const std::string& updateFolder, std::string_view requested);

// True when `name` can be a download's file in the update folder: a plain file name that stays in
// the folder, is none of the files the update or the channel keeps, and holds no "~" followed by
// a digit (an 8.3 short name such as CHANNE~2.JSO can name another file).
bool isDownloadFileName(std::string_view name);

}  // namespace tov::gamekit
