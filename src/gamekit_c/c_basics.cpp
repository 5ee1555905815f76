// The C interface's version, errors, strings and cancel switches.

#include <cstdlib>
#include <new>

#include "c_errors.h"
#include "c_handles.h"
#include "gamekit/kit_version.h"

extern "C" {

// The view's data is handed out without a copy, so the caller must not free it.
const char* GAMEKIT_CALL gamekit_version(void) { return tov::gamekit::kitVersion().data(); }

gamekit_code GAMEKIT_CALL gamekit_error_code(const gamekit_error* error) {
    // A null error reads as success, so a caller can query the error slot that a successful call
    // left null.
    return error == nullptr ? GAMEKIT_OK : error->code;
}

const char* GAMEKIT_CALL gamekit_error_text(const gamekit_error* error) {
    return error == nullptr ? "" : error->text.c_str();
}

uint32_t GAMEKIT_CALL gamekit_error_http_status(const gamekit_error* error) {
    return error == nullptr ? 0 : error->httpStatus;
}

// Deleting null does nothing, so freeing an error slot that stayed null is allowed.
void GAMEKIT_CALL gamekit_error_free(gamekit_error* error) { delete error; }

const char* GAMEKIT_CALL gamekit_code_name(gamekit_code code) {
    switch (code) {
        case GAMEKIT_OK: return "ok";
        case GAMEKIT_ERROR_OTHER: return "other";
        case GAMEKIT_ERROR_CANCELLED: return "cancelled";
        case GAMEKIT_ERROR_TIMED_OUT: return "timed out";
        case GAMEKIT_ERROR_NETWORK: return "network";
        case GAMEKIT_ERROR_HTTP_STATUS: return "http status";
        case GAMEKIT_ERROR_UNTRUSTED: return "untrusted";
        case GAMEKIT_ERROR_CORRUPT: return "corrupt";
        case GAMEKIT_ERROR_DISK_FULL: return "disk full";
        case GAMEKIT_ERROR_FILE_SYSTEM: return "file system";
        case GAMEKIT_ERROR_INVALID_INPUT: return "invalid input";
        case GAMEKIT_ERROR_LAUNCHER_MISSING: return "launcher missing";
        // Any value that matches no listed code gets "unknown" instead of failing.
        default: return "unknown";
    }
}

// Pairs with handOut's malloc, so it frees the strings that this interface hands out.
void GAMEKIT_CALL gamekit_string_free(char* text) { std::free(text); }

// std::stop_source allocates its shared state and throws std::bad_alloc when it cannot.
gamekit_cancel* GAMEKIT_CALL gamekit_cancel_create(void) {
    // The exception cannot cross into C, so a null return is how the caller learns creation
    // failed.
    try {
        return new gamekit_cancel;
    } catch (...) {
        return nullptr;
    }
}

void GAMEKIT_CALL gamekit_cancel_request(gamekit_cancel* cancel) {
    // Stopping a std::stop_source is permanent: every token already taken from it, and every token
    // taken later, reports the stop.
    if (cancel != nullptr) cancel->source.request_stop();
}

void GAMEKIT_CALL gamekit_cancel_free(gamekit_cancel* cancel) { delete cancel; }

}  // extern "C"
