/*
 * Turns the kit's Error values into the C interface's codes and heap-allocated error records, and
 * copies strings into malloc'd memory for the caller. fail is the one place that builds a record;
 * missingArgument, and guarded's exception handlers in the header, all go through it.
 */
#include "c_errors.h"

#include <cstdlib>
#include <cstring>

#include "c_handles.h"

namespace tov::gamekit_c {

// No default label is used, so the compiler can warn about an unlisted kind. A value outside the
// enumerators falls through to GAMEKIT_ERROR_OTHER.
gamekit_code codeOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::other: return GAMEKIT_ERROR_OTHER;
        case ErrorKind::cancelled: return GAMEKIT_ERROR_CANCELLED;
        case ErrorKind::timedOut: return GAMEKIT_ERROR_TIMED_OUT;
        case ErrorKind::network: return GAMEKIT_ERROR_NETWORK;
        case ErrorKind::httpStatus: return GAMEKIT_ERROR_HTTP_STATUS;
        case ErrorKind::untrusted: return GAMEKIT_ERROR_UNTRUSTED;
        case ErrorKind::corrupt: return GAMEKIT_ERROR_CORRUPT;
        case ErrorKind::diskFull: return GAMEKIT_ERROR_DISK_FULL;
        case ErrorKind::fileSystem: return GAMEKIT_ERROR_FILE_SYSTEM;
        case ErrorKind::invalidInput: return GAMEKIT_ERROR_INVALID_INPUT;
        case ErrorKind::launcherMissing: return GAMEKIT_ERROR_LAUNCHER_MISSING;
    }
    return GAMEKIT_ERROR_OTHER;
}

gamekit_code fail(const Error& error, gamekit_error** out) {
    const gamekit_code code = codeOf(error.kind());
    if (out != nullptr) {
        // Without memory for the error the code alone goes back.
        *out = new (std::nothrow) gamekit_error;
        if (*out != nullptr) {
            // If copying the text runs out of memory, the text stays empty, but the code and
            // status are still filled in.
            try {
                (*out)->text = error.text();
            } catch (const std::bad_alloc&) {
            }
            (*out)->code = code;
            (*out)->httpStatus = error.httpStatus();
        }
    }
    return code;
}

gamekit_code missingArgument(const char* name, gamekit_error** out) {
    return fail(Error(std::string(name) + " is NULL").withKind(ErrorKind::invalidInput), out);
}

char* handOut(const std::string& text) {
    // One byte more than the length, for the terminating NUL that memcpy copies from c_str().
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace tov::gamekit_c
