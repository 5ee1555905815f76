// The C interface's download of an offered release.

#include <memory>

#include "c_errors.h"
#include "c_handles.h"

using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;
using tov::gamekit_c::missingArgument;

extern "C" {

gamekit_code GAMEKIT_CALL gamekit_download_release(const gamekit_release* release, const char* update_folder,
                                                   gamekit_progress_fn progress, void* user, gamekit_cancel* cancel,
                                                   gamekit_download** download, gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        // download is cleared before the other checks, so the caller finds null in it after any
        // failure.
        if (download == nullptr) return missingArgument("download", error);
        *download = nullptr;
        if (release == nullptr) return missingArgument("release", error);
        if (update_folder == nullptr) return missingArgument("update_folder", error);
        tov::gamekit::DownloadProgress report;
        if (progress != nullptr) {
            // Adapts the C callback to the kit's progress type, passing the caller's user pointer
            // back unchanged. With no callback, report stays empty.
            report = [progress, user](std::uint64_t done, std::uint64_t total) { progress(user, done, total); };
        }
        tov::Result<tov::gamekit::DownloadedRelease> got = tov::gamekit::downloadRelease(
            release->release, update_folder, report,
            cancel != nullptr ? cancel->source.get_token() : std::stop_token());
        if (!got) return fail(got.error(), error);
        *download = new gamekit_download{std::move(*got)};
        return GAMEKIT_OK;
    });
}

const char* GAMEKIT_CALL gamekit_download_path(const gamekit_download* download) {
    return download == nullptr ? "" : download->downloaded.path.c_str();
}

uint64_t GAMEKIT_CALL gamekit_download_bytes_received(const gamekit_download* download) {
    return download == nullptr ? 0 : download->downloaded.bytesReceived;
}

uint64_t GAMEKIT_CALL gamekit_download_resumed_from(const gamekit_download* download) {
    return download == nullptr ? 0 : download->downloaded.resumedFrom;
}

gamekit_route GAMEKIT_CALL gamekit_download_route(const gamekit_download* download) {
    // A null handle and every route other than Delta read as the full archive.
    return download != nullptr && download->downloaded.route == tov::gamekit::DownloadRoute::Delta
               ? GAMEKIT_ROUTE_DELTA
               : GAMEKIT_ROUTE_FULL_ARCHIVE;
}

const char* GAMEKIT_CALL gamekit_download_route_reason(const gamekit_download* download) {
    // Returns "" for a null handle, like the other accessors.
    return download == nullptr ? "" : download->downloaded.routeReason.c_str();
}

void GAMEKIT_CALL gamekit_download_free(gamekit_download* download) { delete download; }

}  // extern "C"
