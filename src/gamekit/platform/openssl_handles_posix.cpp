/*
 * Turns libcrypto's oldest queued error into an Error naming the call, then empties the queue; an
 * empty queue gives a fixed reason.
 */
#include "gamekit/platform/openssl_handles.h"

#include <openssl/err.h>

namespace tov::gamekit {

Error opensslError(const std::string& call) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char reason[256] = "no reason given";
    if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
    return Error(call + " failed: " + reason);
}

}  // namespace tov::gamekit
