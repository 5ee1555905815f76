// The C interface's account of the last install in an update folder.

#include "c_errors.h"
#include "c_handles.h"
#include "c_phase.h"

using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;
using tov::gamekit_c::missingArgument;

// Wraps the kit's LastInstall result in a heap handle for C callers. gamekit_read_last_install
// creates it, the accessors read its fields and gamekit_last_install_free deletes it. Every
// accessor treats a NULL handle as an empty report: "" strings, 0 flags and the no-report phase.
// The returned strings point into the handle, so they stay valid only until it is freed.
struct gamekit_last_install {
    tov::gamekit::LastInstall last;
};

extern "C" {

gamekit_code GAMEKIT_CALL gamekit_read_last_install(const char* update_folder, const char* running_version,
                                                    gamekit_last_install** last, gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        // last is checked first and cleared at once, so every failure returned after this point
        // leaves the caller's pointer NULL.
        if (last == nullptr) return missingArgument("last", error);
        *last = nullptr;
        if (update_folder == nullptr) return missingArgument("update_folder", error);
        if (running_version == nullptr) return missingArgument("running_version", error);
        tov::Result<tov::gamekit::LastInstall> read = tov::gamekit::readLastInstall(update_folder, running_version);
        // On a failed read, fail turns the kit's error into the returned code and the stored
        // error, and *last stays NULL.
        if (!read) return fail(read.error(), error);
        *last = new gamekit_last_install{std::move(*read)};
        return GAMEKIT_OK;
    });
}

int32_t GAMEKIT_CALL gamekit_last_install_any(const gamekit_last_install* last) {
    // Gives 1 only for a non-NULL handle whose report exists, so a NULL handle answers like a
    // folder without reports.
    return last != nullptr && last->last.any ? 1 : 0;
}

const char* GAMEKIT_CALL gamekit_last_install_version(const gamekit_last_install* last) {
    return last == nullptr ? "" : last->last.version.c_str();
}

gamekit_phase GAMEKIT_CALL gamekit_last_install_phase(const gamekit_last_install* last) {
    // phaseOf converts the kit's enum to the C numbering, because the two enums are separate
    // types.
    return last == nullptr ? GAMEKIT_PHASE_NO_REPORT_YET : tov::gamekit_c::phaseOf(last->last.phase);
}

const char* GAMEKIT_CALL gamekit_last_install_phase_name(const gamekit_last_install* last) {
    return last == nullptr ? "" : last->last.phaseName.c_str();
}

const char* GAMEKIT_CALL gamekit_last_install_message(const gamekit_last_install* last) {
    return last == nullptr ? "" : last->last.message.c_str();
}

int32_t GAMEKIT_CALL gamekit_last_install_old_version_put_back(const gamekit_last_install* last) {
    return last != nullptr && last->last.oldVersionPutBack ? 1 : 0;
}

// Deleting a NULL pointer does nothing, so NULL is accepted here.
void GAMEKIT_CALL gamekit_last_install_free(gamekit_last_install* last) { delete last; }

}  // extern "C"
