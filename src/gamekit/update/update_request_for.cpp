/*
 * Builds an install request from a release and its download, preferring the digest measured on
 * download to the manifest's.
 */
#include "gamekit/update_request_for.h"

namespace tov::gamekit {

UpdateRequest updateRequestFor(const Release& release, const DownloadedRelease& downloaded) {
    return UpdateRequest{
        .archive = downloaded.path,
        .archiveSha256 = downloaded.archiveSha256.empty() ? release.sha256 : downloaded.archiveSha256,
        .executableSha256 = release.executableSha256,
        .version = release.version,
    };
}

}  // namespace tov::gamekit
