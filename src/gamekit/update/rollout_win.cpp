/*
 * Fills a 32-bit number from the system-preferred generator through BCryptGenRandom, with no
 * algorithm handle. A failing status is reported as its unsigned number.
 */
#include <windows.h>
#include <bcrypt.h>

#include <string>

#include "gamekit/update/rollout.h"

namespace tov::gamekit {

Result<std::uint32_t> systemRandom() {
    std::uint32_t number = 0;
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&number), sizeof number,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        return Error("random number: BCryptGenRandom status " + std::to_string(static_cast<ULONG>(status)));
    }
    return number;
}

}  // namespace tov::gamekit
