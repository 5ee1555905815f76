#pragma once
// A release of the whole game folder (a manifest with "folder", release.h): every file of the
// game, fetched by the chunk, and the check and repair of an installed game folder.
//
//   FolderDownloadOptions options{.gameFolder = gameFolder};
//   Result<StagedFolderRelease> staged = downloadFolderRelease(release, options);
//   if (staged) requestUpdate(updateRequestForFolder(release, *staged, updateFolder));
//
// The download reads what the game folder already holds (its tovellark-index.json, and a record of
// each file's identity so an unchanged file is not read again), fetches only the chunks it lacks,
// several at once, each checked against its name, and builds every new or changed file in
// "<game folder>\.tovellark-staged-<version>\", on the game folder's volume, so the launcher
// installs it by renames. A download that stopped (cancelled, crashed, connection lost) goes on
// where it was when called again: the chunks fetched so far are kept in
// "<game folder>\.tovellark-chunks-<version>\" until the files are staged.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "gamekit/release.h"
#include "gamekit/update_request.h"

namespace tov::gamekit {

struct FolderProgress {
    std::uint64_t bytesToFetch = 0;  // the chunks to fetch, uncompressed: what travels is at most this
    std::uint64_t bytesFetched = 0;
    std::uint64_t bytesToWrite = 0;  // the new and changed files to build
    std::uint64_t bytesWritten = 0;
};

struct FolderDownloadOptions {
    std::string gameFolder;    // absolute: the folder of the running Tovellark.exe
    unsigned connections = 8;  // chunks fetched at once
    // Called about ten times a second from the calling thread; return false to cancel (the call
    // then returns an error of kind cancelled, and a later call goes on from there).
    std::function<bool(const FolderProgress&)> onProgress;
};

struct StagedFolderRelease {
    std::string version;       // the staged index's version
    std::string stagedFolder;  // absolute
    std::string indexSha256;   // of the staged tovellark-index.json
    std::uint64_t bytesFetched = 0;
    std::uint64_t bytesWritten = 0;
};

// Windows only. Stages `release` (which must have a folder). Errors by kind: untrusted (the index
// is not the one the manifest binds), corrupt (a chunk that is not its name's bytes, an index whose
// sizes do not add up), invalidInput (an index path the rules refuse, a release without a folder),
// diskFull (checked before the first chunk, with the figure; or a disk that filled on the way),
// network, httpStatus, cancelled, fileSystem. Nothing outside the staged folder and the chunk
// cache is written, save the kit's record of file identities (".tovellark-file-record.json").
Result<StagedFolderRelease> downloadFolderRelease(const Release& release, const FolderDownloadOptions& options);

// The request that hands the staged folder to the launcher; its install job, status file and
// receipt are written in `updateFolder` (absolute), as downloadRelease's are beside the archive.
UpdateRequest updateRequestForFolder(const StagedFolderRelease& staged, const std::string& updateFolder);

struct DamagedFile {
    std::string path;  // as the index gives it ('/'-separated)
    bool missing = false;  // true: no file; false: a file of another size or content
};

// Checks every file of the game folder's installed index (tovellark-index.json) on all cores and
// lists the files that are missing or damaged, sorted by path; empty when all are whole. An error
// of kind invalidInput when the game folder has no index (an install from a two-executable release).
Result<std::vector<DamagedFile>> verifyGameFolder(const std::string& gameFolder);

// Windows only. Stages the files `damaged` lists, as the installed index gives them, from the
// chunk store at `chunkStoreUrl` (a release's folder->chunksUrl, or the store the game was packed
// into: a store keeps every version's chunks), so that requestUpdate(updateRequestForFolder(...))
// installs them through the same transaction.
Result<StagedFolderRelease> repairGameFolder(const std::string& chunkStoreUrl, const std::vector<DamagedFile>& damaged,
                                             const FolderDownloadOptions& options);

}  // namespace tov::gamekit
