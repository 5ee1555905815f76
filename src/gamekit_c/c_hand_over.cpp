// The C interface's hand-over of an install (an archive, or a staged folder) that returns once
// the launcher is ready.

#include <chrono>

#include "c_errors.h"
#include "c_handles.h"

using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;
using tov::gamekit_c::missingArgument;

extern "C" {

// Starts the install of a downloaded archive like gamekit_request_update, but waits up to the time
// limit for the launcher to report that it is ready.
gamekit_code GAMEKIT_CALL gamekit_hand_over_update(const gamekit_release* release, const gamekit_download* download,
                                                   uint32_t time_limit_ms, int32_t* ready,
                                                   gamekit_update_files** files, gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (files == nullptr) return missingArgument("files", error);
        *files = nullptr;
        // ready is optional, and it is set to 0 before the argument checks, so any failure leaves
        // 0 in it.
        if (ready != nullptr) *ready = 0;
        if (release == nullptr) return missingArgument("release", error);
        if (download == nullptr) return missingArgument("download", error);
        // A zero limit means kDefaultReadyTimeLimit; otherwise the value is taken as milliseconds,
        // so 3000 gives three seconds.
        const std::chrono::milliseconds limit = time_limit_ms == 0 ? tov::gamekit::kDefaultReadyTimeLimit
                                                                   : std::chrono::milliseconds(time_limit_ms);
        tov::Result<tov::gamekit::HandedOver> handed = tov::gamekit::handOverUpdate(
            tov::gamekit::updateRequestFor(release->release, download->downloaded), limit);
        // If the hand-over itself fails, the caller gets no files handle.
        if (!handed) return fail(handed.error(), error);
        *files = new gamekit_update_files{std::move(handed->files)};
        // A successful call can still report ready as 0. The files handle is handed out either
        // way, so the caller can still watch the status file.
        if (ready != nullptr) *ready = handed->ready ? 1 : 0;
        return GAMEKIT_OK;
    });
}

// The folder version of the hand-over above: it takes the staged folder and update folder that
// gamekit_request_folder_update takes, and applies the same time-limit and ready rules.
gamekit_code GAMEKIT_CALL gamekit_hand_over_folder_update(const gamekit_staged_folder* staged, const char* update_folder,
                                                          uint32_t time_limit_ms, int32_t* ready,
                                                          gamekit_update_files** files, gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (files == nullptr) return missingArgument("files", error);
        *files = nullptr;
        if (ready != nullptr) *ready = 0;
        if (staged == nullptr) return missingArgument("staged", error);
        if (update_folder == nullptr) return missingArgument("update_folder", error);
        const std::chrono::milliseconds limit = time_limit_ms == 0 ? tov::gamekit::kDefaultReadyTimeLimit
                                                                   : std::chrono::milliseconds(time_limit_ms);
        tov::Result<tov::gamekit::HandedOver> handed =
            tov::gamekit::handOverUpdate(tov::gamekit::updateRequestForFolder(staged->staged, update_folder), limit);
        if (!handed) return fail(handed.error(), error);
        *files = new gamekit_update_files{std::move(handed->files)};
        if (ready != nullptr) *ready = handed->ready ? 1 : 0;
        return GAMEKIT_OK;
    });
}

}  // extern "C"
