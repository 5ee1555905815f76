// Reading any bytes as a signed file's payload (a keys document, a manifest's binding, an expiry
// time) must not crash, hang or grow without bound. Beyond that: a keys document that is read lists
// one to kMaxReleaseKeys keys, supersedes at most kMaxSupersededRoots roots and, written as the
// packer writes it, reads back the same; a binding names a game and a channel, and a rollout only
// from 0 to 100, and its sequence, expiry and rollout read back the same as the packer writes them;
// a time that is read is written back as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gamekit/trust/keys_document.h"
#include "gamekit/trust/manifest_binding.h"
#include "gamekit/trust/utc_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tov::gamekit;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (tov::Result<KeysDocument> document = parseKeysDocument(bytes)) {
        if (document->keys.empty() || document->keys.size() > kMaxReleaseKeys || document->game.empty() ||
            document->supersedes.size() > kMaxSupersededRoots) {
            std::abort();
        }
        tov::Result<KeysDocument> again = parseKeysDocument(keysDocumentJson(*document));
        if (!again || again->version != document->version || again->expires != document->expires ||
            again->keys != document->keys || again->supersedes != document->supersedes) {
            std::abort();
        }
    }
    if (tov::Result<ManifestBinding> binding = parseManifestBinding(bytes)) {
        if (binding->game.empty() || binding->channel.empty()) std::abort();
        if (binding->rollout && *binding->rollout > kWholeRollout) std::abort();
        tov::Result<ManifestBinding> again = parseManifestBinding("{\n" + manifestBindingLines(*binding) + "  \"v\": 1\n}");
        if (!again || again->sequence != binding->sequence || again->expires != binding->expires ||
            again->rollout != binding->rollout) {
            std::abort();
        }
    }
    if (tov::Result<UtcSeconds> time = parseUtcTime(bytes)) {
        if (utcTimeText(*time) != bytes) std::abort();
    }
    return 0;
}
