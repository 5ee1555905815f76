/*
 * Hashes the key's 64 raw bytes, not its hexadecimal text, to make its id.
 */
#include "gamekit/trust/key_id.h"

#include "gamekit/trust/sha256.h"

namespace tov::gamekit {

std::string keyIdOf(const P256PublicKey& key) {
    return sha256Text(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

}  // namespace tov::gamekit
