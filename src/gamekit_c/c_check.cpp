// The C interface's check of the channel and the release it offers.

#include <chrono>
#include <memory>

#include "c_check.h"
#include "c_errors.h"
#include "c_handles.h"

using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;
using tov::gamekit_c::missingArgument;

namespace {

// Seconds since the system clock's epoch, truncated toward zero by duration_cast: 1500 ms past the
// epoch gives 1.
std::int64_t unixSeconds(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

}  // namespace

namespace tov::gamekit_c {

gamekit_code checkForUpdate(const gamekit_check_options* options, gamekit_cancel* cancel,
                            gamekit_check_result** result, gamekit_error** error, bool playerSwitchedChannel) {
    // guarded clears *error first and turns any exception into a failure code before control
    // returns to C.
    return guarded(error, [&]() -> gamekit_code {
        // result is checked and cleared before any other argument, so every later failure leaves
        // null in it.
        if (result == nullptr) return missingArgument("result", error);
        *result = nullptr;
        if (options == nullptr) return missingArgument("options", error);
        // Two parallel arrays: names[i] is the name reported when required[i] is null, so their
        // orders must match.
        const char* const required[] = {options->manifest_url, options->current_version, options->game,
                                        options->channel, options->update_folder};
        const char* const names[] = {"manifest_url", "current_version", "game", "channel", "update_folder"};
        for (std::size_t i = 0; i < std::size(required); ++i) {
            if (required[i] == nullptr) return missingArgument(names[i], error);
        }
        // A null key array with a count of 0 is accepted and means no root keys.
        if (options->root_keys == nullptr && options->root_key_count > 0) return missingArgument("root_keys", error);
        tov::gamekit::UpdateCheck check{
            .manifestUrl = options->manifest_url,
            .currentVersion = options->current_version,
            .rootKeys = {},
            .game = options->game,
            .channel = options->channel,
            .updateFolder = options->update_folder,
            .playerAsked = options->player_asked != 0,
            .playerSwitchedChannel = playerSwitchedChannel,
        };
        // Each entry is checked as it is read, and one null entry fails the whole call before any
        // check of the channel starts.
        for (std::size_t i = 0; i < options->root_key_count; ++i) {
            if (options->root_keys[i] == nullptr) return missingArgument("a root key", error);
            check.rootKeys.emplace_back(options->root_keys[i]);
        }
        // A zero limit means the kit's default; any other value is taken as milliseconds, so 5000
        // gives five seconds.
        const std::chrono::milliseconds limit = options->time_limit_ms == 0
                                                    ? tov::gamekit::kDefaultCheckTimeLimit
                                                    : std::chrono::milliseconds(options->time_limit_ms);
        tov::Result<tov::gamekit::UpdateCheckResult> found = tov::gamekit::checkForUpdate(
            check, cancel != nullptr ? cancel->source.get_token() : std::stop_token(), limit);
        if (!found) return fail(found.error(), error);
        // The result is held in a unique_ptr, so an exception before release() frees it and
        // guarded reports the failure.
        auto kept = std::make_unique<gamekit_check_result>();
        kept->result = std::move(*found);
        // offered gets its own copy of the release so that gamekit_check_result_release can hand
        // out a stable pointer to it. When no release is offered, it stays default-built and is
        // never handed out.
        if (kept->result.release) kept->offered.release = *kept->result.release;
        *result = kept.release();
        return GAMEKIT_OK;
    });
}

}  // namespace tov::gamekit_c

extern "C" {

gamekit_code GAMEKIT_CALL gamekit_check_for_update(const gamekit_check_options* options, gamekit_cancel* cancel,
                                                   gamekit_check_result** result, gamekit_error** error) {
    return tov::gamekit_c::checkForUpdate(options, cancel, result, error);
}

const gamekit_release* GAMEKIT_CALL gamekit_check_result_release(const gamekit_check_result* result) {
    // The pointer points into the result and lives until gamekit_check_result_free; a null result,
    // or a result with no release, gives null.
    return result != nullptr && result->result.release ? &result->offered : nullptr;
}

int32_t GAMEKIT_CALL gamekit_check_result_put_off(const gamekit_check_result* result) {
    return result != nullptr && result->result.putOff ? 1 : 0;
}

int64_t GAMEKIT_CALL gamekit_check_result_next_check(const gamekit_check_result* result) {
    // A null result gives 0, the same value as the epoch itself.
    return result == nullptr ? 0 : unixSeconds(result->result.nextCheck);
}

void GAMEKIT_CALL gamekit_check_result_free(gamekit_check_result* result) { delete result; }

int64_t GAMEKIT_CALL gamekit_next_update_check(const char* update_folder) {
    // This call has no error slot, so a null folder and any exception both give 0.
    if (update_folder == nullptr) return 0;
    try {
        return unixSeconds(tov::gamekit::nextUpdateCheck(update_folder));
    } catch (...) {
        return 0;
    }
}

const char* GAMEKIT_CALL gamekit_release_version(const gamekit_release* release) {
    return release == nullptr ? "" : release->release.version.c_str();
}

const char* GAMEKIT_CALL gamekit_release_archive_url(const gamekit_release* release) {
    return release == nullptr ? "" : release->release.archiveUrl.c_str();
}

uint64_t GAMEKIT_CALL gamekit_release_archive_size(const gamekit_release* release) {
    return release == nullptr ? 0 : release->release.archiveSize;
}

const char* GAMEKIT_CALL gamekit_release_sha256(const gamekit_release* release) {
    return release == nullptr ? "" : release->release.sha256.c_str();
}

}  // extern "C"
