// The C interface's release notes and the downgrade mark of a release offered on a channel switch.

#include <chrono>
#include <memory>
#include <vector>

#include "c_errors.h"
#include "c_handles.h"

using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;
using tov::gamekit_c::missingArgument;

// Keeps fetched release notes in a heap handle for C callers. gamekit_fetch_release_notes fills a
// vector of notes, the count and index accessors read it through noteAt, and
// gamekit_release_notes_free deletes it. gamekit_release_is_downgrade reads a flag of an existing
// release handle. A NULL handle or an out-of-range index reads as 0 or "".
struct gamekit_release_notes {
    std::vector<tov::gamekit::ReleaseNote> notes;
};

namespace {

// Gives NULL for a NULL handle or an index at or past the size, so index 3 of a three-note list is
// NULL. The callers turn that NULL into "".
const tov::gamekit::ReleaseNote* noteAt(const gamekit_release_notes* notes, size_t index) {
    return notes != nullptr && index < notes->notes.size() ? &notes->notes[index] : nullptr;
}

}  // namespace

extern "C" {

int32_t GAMEKIT_CALL gamekit_release_is_downgrade(const gamekit_release* release) {
    // A NULL release answers 0 and is not treated as an error.
    return release != nullptr && release->release.downgrade ? 1 : 0;
}

gamekit_code GAMEKIT_CALL gamekit_fetch_release_notes(const gamekit_release* release, const char* current_version,
                                                      const char* language, const char* fallback_language,
                                                      gamekit_cancel* cancel, uint32_t time_limit_ms,
                                                      gamekit_release_notes** notes, gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        // notes is checked first and cleared, so any failure after this leaves the caller's
        // pointer NULL.
        if (notes == nullptr) return missingArgument("notes", error);
        *notes = nullptr;
        if (release == nullptr) return missingArgument("release", error);
        if (current_version == nullptr) return missingArgument("current_version", error);
        if (language == nullptr) return missingArgument("language", error);
        // A limit of 0 selects kDefaultCheckTimeLimit, and any other value is taken in
        // milliseconds, so 1500 gives 1.5 s.
        const std::chrono::milliseconds limit = time_limit_ms == 0 ? tov::gamekit::kDefaultCheckTimeLimit
                                                                   : std::chrono::milliseconds(time_limit_ms);
        // A NULL fallback_language is passed on as an empty string. Without a cancel handle, a
        // default-constructed stop_token is passed, and it can never be stopped.
        tov::Result<std::vector<tov::gamekit::ReleaseNote>> fetched = tov::gamekit::fetchReleaseNotes(
            release->release, {current_version, language, fallback_language == nullptr ? "" : fallback_language},
            cancel != nullptr ? cancel->source.get_token() : std::stop_token(), limit);
        if (!fetched) return fail(fetched.error(), error);
        // The unique_ptr owns the handle until it is released into *notes, so the handle is
        // deleted if anything before the release throws.
        auto kept = std::make_unique<gamekit_release_notes>();
        kept->notes = std::move(fetched).value();
        *notes = kept.release();
        return GAMEKIT_OK;
    });
}

size_t GAMEKIT_CALL gamekit_release_notes_count(const gamekit_release_notes* notes) {
    // A NULL handle counts as an empty list.
    return notes == nullptr ? 0 : notes->notes.size();
}

const char* GAMEKIT_CALL gamekit_release_notes_version(const gamekit_release_notes* notes, size_t index) {
    const tov::gamekit::ReleaseNote* note = noteAt(notes, index);
    // The pointer points into the handle's note and stays valid until gamekit_release_notes_free.
    return note == nullptr ? "" : note->version.c_str();
}

const char* GAMEKIT_CALL gamekit_release_notes_language(const gamekit_release_notes* notes, size_t index) {
    const tov::gamekit::ReleaseNote* note = noteAt(notes, index);
    return note == nullptr ? "" : note->language.c_str();
}

const char* GAMEKIT_CALL gamekit_release_notes_text(const gamekit_release_notes* notes, size_t index) {
    const tov::gamekit::ReleaseNote* note = noteAt(notes, index);
    return note == nullptr ? "" : note->text.c_str();
}

// Deleting NULL does nothing, so NULL is accepted here.
void GAMEKIT_CALL gamekit_release_notes_free(gamekit_release_notes* notes) { delete notes; }

}  // extern "C"
