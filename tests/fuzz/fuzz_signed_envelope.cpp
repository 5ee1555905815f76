// Reading any bytes as a signed file (latest.json, keys.json) must not crash, hang or grow without
// bound. Beyond that: an envelope that is read holds at most the allowed signatures, each naming a
// well-formed key id, and written again it reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gamekit/trust/signed_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tov::gamekit;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tov::Result<SignedEnvelope> envelope = parseSignedEnvelope(bytes);
    if (!envelope) {
        if (envelope.error().text().rfind("envelope ", 0) != 0) std::abort();
        return 0;
    }
    if (envelope->signatures.empty() || envelope->signatures.size() > kMaxEnvelopeSignatures) std::abort();
    for (const EnvelopeSignature& signature : envelope->signatures) {
        if (signature.keyId.size() != kKeyIdDigits) std::abort();
    }
    tov::Result<SignedEnvelope> again = parseSignedEnvelope(signedEnvelopeJson(*envelope));
    if (!again || again->payload != envelope->payload || again->signatures.size() != envelope->signatures.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < again->signatures.size(); ++i) {
        if (again->signatures[i].keyId != envelope->signatures[i].keyId ||
            again->signatures[i].signature != envelope->signatures[i].signature) {
            std::abort();
        }
    }
    return 0;
}
