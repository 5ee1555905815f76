/*
 * Starts a folder download or a repair over HTTP. Both check their inputs and obtain the index
 * bytes: a download fetches them and binds them to the release, while a repair reads them from the
 * game folder. Both then hand the bytes to stageFolder with an HttpChunkSource on the store URL. A
 * download leaves the job's repair list empty, while a repair fills it with the damaged paths.
 */
#include "gamekit/folder/folder_staging.h"
#include "gamekit/folder/http_chunk_source.h"
#include "gamekit/folder_release.h"
#include "gamekit/transfer/http_client.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/trust/release_folder_member.h"

namespace tov::gamekit {
namespace {

// Refuses a release without a folder member, and an empty game folder, both as invalidInput,
// before anything touches the network.
Error checkOptions(const Release& release, const FolderDownloadOptions& options) {
    if (!release.folder) {
        return Error("release " + release.version + " is not a release of the game folder (its manifest has no \"folder\")")
            .withKind(ErrorKind::invalidInput);
    }
    if (options.gameFolder.empty()) return Error("no game folder was given").withKind(ErrorKind::invalidInput);
    return {};
}

}  // namespace

Result<StagedFolderRelease> downloadFolderRelease(const Release& release, const FolderDownloadOptions& options) {
    if (Error e = checkOptions(release, options)) return e;
    // The index is read with a cap of kMaxFolderIndexBytes. Any status other than 200 becomes an
    // httpStatus error carrying that status.
    Result<SmallAnswer> index = fetchSmallAnswer(release.folder->indexUrl, std::size_t(kMaxFolderIndexBytes));
    if (!index) return index.error();
    if (index->status != 200) {
        return Error("download " + release.folder->indexUrl + ": the server asks to wait").withKind(ErrorKind::httpStatus, index->status);
    }
    // The index body must match the release's folder entry before its paths or chunks are used.
    if (Error e = checkIndexBinding(index->body, *release.folder)) return e;
    HttpChunkSource source(release.folder->chunksUrl);
    const FolderStagingJob job{.indexBytes = index->body, .repair = {}, .options = &options};
    return stageFolder(job, source);
}

Result<StagedFolderRelease> repairGameFolder(const std::string& chunkStoreUrl, const std::vector<DamagedFile>& damaged,
                                             const FolderDownloadOptions& options) {
    if (options.gameFolder.empty()) return Error("no game folder was given").withKind(ErrorKind::invalidInput);
    Result<HttpUrl> store = parseHttpUrl(chunkStoreUrl);
    if (!store || store->path.empty() || store->path.back() != '/' || !store->query.empty()) {
        return Error("the chunk store URL does not name a folder (it must end in '/'): " + chunkStoreUrl)
            .withKind(ErrorKind::invalidInput);
    }
    if (damaged.empty()) return Error("no damaged file was given to repair").withKind(ErrorKind::invalidInput);
    // The installed index says what each file must hold; the store keeps every version's chunks.
    Result<std::string> installed = readInstalledIndex(options.gameFolder);
    if (!installed) return installed.error();
    std::vector<std::string> paths;
    for (const DamagedFile& file : damaged) paths.push_back(file.path);
    HttpChunkSource source(chunkStoreUrl);
    const FolderStagingJob job{.indexBytes = *installed, .repair = paths, .options = &options};
    return stageFolder(job, source);
}

}  // namespace tov::gamekit
