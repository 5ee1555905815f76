// The C interface's start-up confirmation.

#include "c_errors.h"
#include "c_handles.h"

using tov::gamekit_c::fail;
using tov::gamekit_c::guarded;
using tov::gamekit_c::missingArgument;

// Forwards the start-up confirmation to confirmUpdateStartup for C callers. *confirmed is zeroed
// before any check, so it reads 0 on every failure. It becomes 1 only when the kit's result is
// true. A NULL confirmed is skipped throughout.
extern "C" gamekit_code GAMEKIT_CALL gamekit_confirm_startup(const char* version, int32_t* confirmed,
                                                             gamekit_error** error) {
    return guarded(error, [&]() -> gamekit_code {
        if (confirmed != nullptr) *confirmed = 0;
        if (version == nullptr) return missingArgument("version", error);
        tov::Result<bool> written = tov::gamekit::confirmUpdateStartup(version);
        if (!written) return fail(written.error(), error);
        if (confirmed != nullptr) *confirmed = *written ? 1 : 0;
        return GAMEKIT_OK;
    });
}
