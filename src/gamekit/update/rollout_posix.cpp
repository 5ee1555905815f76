/*
 * Fills a 32-bit number from getrandom with default flags; a failure or a short fill becomes an
 * error with errno's text.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "gamekit/update/rollout.h"

namespace tov::gamekit {

Result<std::uint32_t> systemRandom() {
    std::uint32_t number = 0;
    if (getrandom(&number, sizeof number, 0) != ssize_t(sizeof number)) {
        return Error(std::string("random number: getrandom: ") + std::strerror(errno));
    }
    return number;
}

}  // namespace tov::gamekit
