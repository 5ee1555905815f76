#pragma once
// How the C interface hands a failure over: a code from the error's kind, the text, and the
// server's status. No exception crosses into the game's C code.

#include <new>
#include <string>

#include "base/error.h"
#include "gamekit_c.h"

namespace tov::gamekit_c {

gamekit_code codeOf(ErrorKind kind);

// Stores `error` for the caller when it asked for it (`out` not null); returns its code.
gamekit_code fail(const Error& error, gamekit_error** out);

// An argument that the caller must give and gave as NULL.
gamekit_code missingArgument(const char* name, gamekit_error** out);

// A copy of `text` that the caller frees with gamekit_string_free; null when memory ran out.
char* handOut(const std::string& text);

// Runs `body` (which returns a gamekit_code), with `*out` cleared first, turning an exception
// into a failure: the C caller could not catch it.
template <class Body>
gamekit_code guarded(gamekit_error** out, Body&& body) noexcept {
    if (out != nullptr) *out = nullptr;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(Error("out of memory"), out);
    } catch (const std::exception& e) {
        return fail(Error(std::string("unexpected failure: ") + e.what()), out);
    } catch (...) {
        return fail(Error("unexpected failure"), out);
    }
}

}  // namespace tov::gamekit_c
