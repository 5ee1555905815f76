/*
 * Turns a failed CNG call's NTSTATUS into an error naming the call and the status in hexadecimal.
 */
#include "gamekit/platform/cng_handles.h"

#include <cstdio>

namespace tov::gamekit {

Error cngError(const std::string& call, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
    return Error(call + " failed with status " + code);
}

}  // namespace tov::gamekit
