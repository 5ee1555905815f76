// Reading any bytes as a DER ECDSA signature must not crash or read out of bounds. DER has one
// encoding per value, so a signature that is taken must be written back byte for byte; and the
// generic reader must never take more than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gamekit/trust/der.h"
#include "gamekit/trust/ecdsa_p256.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tov::Result<tov::gamekit::P256RawSignature> raw = tov::gamekit::rawSignatureFromDer(bytes);
    if (raw && tov::gamekit::derSignatureFromRaw(*raw) != bytes) std::abort();

    namespace der = tov::gamekit::der;
    der::Reader reader(bytes);
    std::size_t contentBytes = 0;
    while (!reader.finished() && reader.ok() && !bytes.empty()) {
        const std::uint8_t tag = std::uint8_t(bytes[0]);
        if (!reader.nextIs(tag)) break;
        const std::optional<std::string_view> content = reader.read(tag);
        if (!content) break;
        contentBytes += content->size();
        if (contentBytes > bytes.size()) std::abort();
        if (tag == der::kInteger) (void)der::unsignedInteger(*content, 32);
        // One element per top-level read is enough: the rest is the same reader again.
        break;
    }
    return 0;
}
