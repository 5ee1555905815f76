// The C interface's request of an install, and the launcher's reports on it.

#include "c_errors.h"
#include "c_handles.h"
#include "c_phase.h"

using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;
using tov::gamekit_c::handOut;
using tov::gamekit_c::missingArgument;
using tov::gamekit_c::phaseOf;

namespace {

// Used where handOut returns null because its copy could not be allocated.
gamekit_code outOfMemory(gamekit_error** error) { return fail(tov::Error("out of memory"), error); }

}  // namespace

extern "C" {

// Combines the release and its finished download into one install request, starts it, and returns
// without waiting for the launcher.
gamekit_code GAMEKIT_CALL gamekit_request_update(const gamekit_release* release, const gamekit_download* download,
                                                 gamekit_update_files** files, gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (files == nullptr) return missingArgument("files", error);
        *files = nullptr;
        if (release == nullptr) return missingArgument("release", error);
        if (download == nullptr) return missingArgument("download", error);
        tov::Result<tov::gamekit::UpdateFiles> started =
            tov::gamekit::requestUpdate(tov::gamekit::updateRequestFor(release->release, download->downloaded));
        if (!started) return fail(started.error(), error);
        *files = new gamekit_update_files{std::move(*started)};
        return GAMEKIT_OK;
    });
}

// This call has no error slot, so a null path and any exception both give null.
gamekit_update_files* GAMEKIT_CALL gamekit_update_files_beside(const char* archive_path) {
    if (archive_path == nullptr) return nullptr;
    try {
        return new gamekit_update_files{tov::gamekit::updateFilesBeside(archive_path)};
    } catch (...) {
        return nullptr;
    }
}

const char* GAMEKIT_CALL gamekit_update_files_status(const gamekit_update_files* files) {
    // The strings that these accessors return belong to the handle and stay valid until
    // gamekit_update_files_free.
    return files == nullptr ? "" : files->files.status.c_str();
}

const char* GAMEKIT_CALL gamekit_update_files_install_error(const gamekit_update_files* files) {
    return files == nullptr ? "" : files->files.installError.c_str();
}

const char* GAMEKIT_CALL gamekit_update_files_job(const gamekit_update_files* files) {
    return files == nullptr ? "" : files->files.job.c_str();
}

void GAMEKIT_CALL gamekit_update_files_free(gamekit_update_files* files) { delete files; }

gamekit_code GAMEKIT_CALL gamekit_read_update_status(const char* status_path, gamekit_update_status** status,
                                                     gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (status == nullptr) return missingArgument("status", error);
        *status = nullptr;
        if (status_path == nullptr) return missingArgument("status_path", error);
        // The handle owns the status that was read; the strings that its accessors return live
        // until gamekit_update_status_free.
        tov::Result<tov::gamekit::UpdateStatus> read = tov::gamekit::readUpdateStatus(status_path);
        if (!read) return fail(read.error(), error);
        *status = new gamekit_update_status{std::move(*read)};
        return GAMEKIT_OK;
    });
}

gamekit_phase GAMEKIT_CALL gamekit_update_status_phase(const gamekit_update_status* status) {
    // A null handle reads as GAMEKIT_PHASE_NO_REPORT_YET; otherwise phaseOf maps the kit's phase
    // to the C enum.
    return status == nullptr ? GAMEKIT_PHASE_NO_REPORT_YET : phaseOf(status->status.phase);
}

const char* GAMEKIT_CALL gamekit_update_status_phase_name(const gamekit_update_status* status) {
    return status == nullptr ? "" : status->status.phaseName.c_str();
}

const char* GAMEKIT_CALL gamekit_update_status_message(const gamekit_update_status* status) {
    return status == nullptr ? "" : status->status.message.c_str();
}

const char* GAMEKIT_CALL gamekit_update_status_version(const gamekit_update_status* status) {
    return status == nullptr ? "" : status->status.version.c_str();
}

void GAMEKIT_CALL gamekit_update_status_free(gamekit_update_status* status) { delete status; }

// On success *text is a malloc'd copy that the caller frees with gamekit_string_free. If that copy
// cannot be allocated, the call fails with an "out of memory" error and *text stays null.
gamekit_code GAMEKIT_CALL gamekit_read_install_error(const char* path, char** text, gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (text == nullptr) return missingArgument("text", error);
        *text = nullptr;
        if (path == nullptr) return missingArgument("path", error);
        tov::Result<std::string> read = tov::gamekit::readInstallError(path);
        if (!read) return fail(read.error(), error);
        *text = handOut(*read);
        return *text == nullptr ? outOfMemory(error) : GAMEKIT_OK;
    });
}

// The sha256 output is required and the size output is optional. If the digest text cannot be
// copied, the call fails and *size stays 0, because the size is written only after the text copy
// succeeds.
gamekit_code GAMEKIT_CALL gamekit_file_digest(const char* path, char** sha256, uint64_t* size, gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (sha256 == nullptr) return missingArgument("sha256", error);
        *sha256 = nullptr;
        if (size != nullptr) *size = 0;
        if (path == nullptr) return missingArgument("path", error);
        tov::Result<tov::gamekit::FileDigest> digest = tov::gamekit::fileDigest(path);
        if (!digest) return fail(digest.error(), error);
        *sha256 = handOut(digest->sha256);
        if (*sha256 == nullptr) return outOfMemory(error);
        if (size != nullptr) *size = digest->size;
        return GAMEKIT_OK;
    });
}

}  // extern "C"
