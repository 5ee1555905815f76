// The C interface's whole-folder releases: download, install request, verify and repair.

#include <memory>

#include "c_errors.h"
#include "c_handles.h"

using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;
using tov::gamekit_c::missingArgument;

// Holds the damaged files from a verify: the accessors index into it, and
// gamekit_repair_game_folder takes it back as its list to repair.
struct gamekit_verify_result {
    std::vector<tov::gamekit::DamagedFile> damaged;
};

namespace {

// Builds the same options for both a folder download and a repair: the game folder, the C progress
// callback, and the cancel handle.
tov::gamekit::FolderDownloadOptions optionsFor(const char* gameFolder, gamekit_folder_progress_fn progress, void* user,
                                               gamekit_cancel* cancel) {
    tov::gamekit::FolderDownloadOptions options;
    options.gameFolder = gameFolder;
    // The token is taken once and copied into the callback, which checks it on every progress
    // report.
    const std::stop_token token = cancel != nullptr ? cancel->source.get_token() : std::stop_token();
    // The kit stops the operation when this callback returns false, and the callback returns false
    // once a stop has been requested. Cancellation is polled here even when no C progress callback
    // was given.
    options.onProgress = [progress, user, token](const tov::gamekit::FolderProgress& p) {
        if (progress != nullptr) progress(user, p.bytesFetched, p.bytesToFetch, p.bytesWritten, p.bytesToWrite);
        return !token.stop_requested();
    };
    return options;
}

}  // namespace

extern "C" {

int32_t GAMEKIT_CALL gamekit_release_is_folder(const gamekit_release* release) {
    // Gives 1 only when the release carries a folder description; otherwise it gives 0, as for a
    // null handle.
    return release != nullptr && release->release.folder.has_value() ? 1 : 0;
}

gamekit_code GAMEKIT_CALL gamekit_download_folder_release(const gamekit_release* release, const char* game_folder,
                                                          gamekit_folder_progress_fn progress, void* user,
                                                          gamekit_cancel* cancel, gamekit_staged_folder** staged,
                                                          gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        // staged is cleared before the other checks, so any failure leaves null in it.
        if (staged == nullptr) return missingArgument("staged", error);
        *staged = nullptr;
        if (release == nullptr) return missingArgument("release", error);
        if (game_folder == nullptr) return missingArgument("game_folder", error);
        tov::Result<tov::gamekit::StagedFolderRelease> got =
            tov::gamekit::downloadFolderRelease(release->release, optionsFor(game_folder, progress, user, cancel));
        if (!got) return fail(got.error(), error);
        *staged = new gamekit_staged_folder{std::move(*got)};
        return GAMEKIT_OK;
    });
}

const char* GAMEKIT_CALL gamekit_staged_folder_path(const gamekit_staged_folder* staged) {
    return staged == nullptr ? "" : staged->staged.stagedFolder.c_str();
}

const char* GAMEKIT_CALL gamekit_staged_folder_version(const gamekit_staged_folder* staged) {
    return staged == nullptr ? "" : staged->staged.version.c_str();
}

uint64_t GAMEKIT_CALL gamekit_staged_folder_bytes_fetched(const gamekit_staged_folder* staged) {
    return staged == nullptr ? 0 : staged->staged.bytesFetched;
}

uint64_t GAMEKIT_CALL gamekit_staged_folder_bytes_written(const gamekit_staged_folder* staged) {
    return staged == nullptr ? 0 : staged->staged.bytesWritten;
}

void GAMEKIT_CALL gamekit_staged_folder_free(gamekit_staged_folder* staged) { delete staged; }

// Builds an install request for the staged folder and starts it, returning the files to watch. It
// does not wait for the launcher, unlike gamekit_hand_over_folder_update.
gamekit_code GAMEKIT_CALL gamekit_request_folder_update(const gamekit_staged_folder* staged, const char* update_folder,
                                                        gamekit_update_files** files, gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (files == nullptr) return missingArgument("files", error);
        *files = nullptr;
        if (staged == nullptr) return missingArgument("staged", error);
        if (update_folder == nullptr) return missingArgument("update_folder", error);
        tov::Result<tov::gamekit::UpdateFiles> started =
            tov::gamekit::requestUpdate(tov::gamekit::updateRequestForFolder(staged->staged, update_folder));
        if (!started) return fail(started.error(), error);
        *files = new gamekit_update_files{std::move(*started)};
        return GAMEKIT_OK;
    });
}

gamekit_code GAMEKIT_CALL gamekit_verify_game_folder(const char* game_folder, gamekit_verify_result** result,
                                                     gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (result == nullptr) return missingArgument("result", error);
        *result = nullptr;
        if (game_folder == nullptr) return missingArgument("game_folder", error);
        // On success the list is moved into the handle; an empty list gives a count of 0.
        tov::Result<std::vector<tov::gamekit::DamagedFile>> found = tov::gamekit::verifyGameFolder(game_folder);
        if (!found) return fail(found.error(), error);
        *result = new gamekit_verify_result{std::move(*found)};
        return GAMEKIT_OK;
    });
}

size_t GAMEKIT_CALL gamekit_verify_result_count(const gamekit_verify_result* result) {
    // A null handle counts as 0 entries.
    return result == nullptr ? 0 : result->damaged.size();
}

const char* GAMEKIT_CALL gamekit_verify_result_path(const gamekit_verify_result* result, size_t i) {
    // An index at or past the count gives "" rather than a failure.
    return result == nullptr || i >= result->damaged.size() ? "" : result->damaged[i].path.c_str();
}

int32_t GAMEKIT_CALL gamekit_verify_result_missing(const gamekit_verify_result* result, size_t i) {
    // Gives 0 both for a file that is present but damaged and for an index out of range, so
    // callers should check the index against the count first.
    return result != nullptr && i < result->damaged.size() && result->damaged[i].missing ? 1 : 0;
}

void GAMEKIT_CALL gamekit_verify_result_free(gamekit_verify_result* result) { delete result; }

// Fetches only the files named in the verify result from the chunk store. It gives the same
// staged-folder handle type as a folder download, so the repaired files can go to the same install
// calls.
gamekit_code GAMEKIT_CALL gamekit_repair_game_folder(const char* chunk_store_url, const gamekit_verify_result* damaged,
                                                     const char* game_folder, gamekit_folder_progress_fn progress,
                                                     void* user, gamekit_cancel* cancel, gamekit_staged_folder** staged,
                                                     gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (staged == nullptr) return missingArgument("staged", error);
        *staged = nullptr;
        if (chunk_store_url == nullptr) return missingArgument("chunk_store_url", error);
        if (damaged == nullptr) return missingArgument("damaged", error);
        if (game_folder == nullptr) return missingArgument("game_folder", error);
        tov::Result<tov::gamekit::StagedFolderRelease> got = tov::gamekit::repairGameFolder(
            chunk_store_url, damaged->damaged, optionsFor(game_folder, progress, user, cancel));
        if (!got) return fail(got.error(), error);
        *staged = new gamekit_staged_folder{std::move(*got)};
        return GAMEKIT_OK;
    });
}

}  // extern "C"
