#include "gamekit/transfer/bounded_call.h"
#include "gamekit/transfer/http_client.h"
#include "gamekit/update_check.h"

namespace tov::gamekit {
namespace {

// A manifest is a few hundred bytes and a DER P-256 signature at most 72; far larger answers are
// not the channel's.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr std::size_t kMaxSignatureBytes = 1024;
constexpr unsigned kHttpNotFound = 404;

std::chrono::milliseconds timeLeft(Deadline deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

struct Fetched {
    SmallFile manifest;
    SmallFile signature;
};

}  // namespace

Result<std::optional<Release>> checkForUpdate(const UpdateCheck& check, std::stop_token cancel,
                                              std::chrono::milliseconds timeLimit) {
    Result<std::string> signatureUrl = signatureUrlOf(check.manifestUrl);
    if (!signatureUrl) return Error::wrapping("manifest URL refused: " + signatureUrl.error().text(), signatureUrl.error());
    const Deadline deadline = std::chrono::steady_clock::now() + timeLimit;
    // The requests run where the game may stop waiting for them; deciding, which writes to the
    // update folder, happens here only after both arrived in time.
    Result<Fetched> fetched = callWithin<Fetched>(
        [manifestUrl = check.manifestUrl, signatureUrl = *signatureUrl, deadline]() -> Result<Fetched> {
            Result<SmallFile> manifest = fetchSmallFile(manifestUrl, kMaxManifestBytes, timeLeft(deadline));
            if (!manifest) return manifest.error();
            if (manifest->finalUrl.empty()) {
                return Error("download " + manifestUrl + ": the server redirected to a location that cannot be resolved");
            }
            Result<SmallFile> signature = fetchSmallFile(signatureUrl, kMaxSignatureBytes, timeLeft(deadline));
            if (!signature) return signature.error();
            return Fetched{std::move(*manifest), std::move(*signature)};
        },
        cancel, deadline, Error(std::string(kCheckCancelled)),
        Error("update check of " + check.manifestUrl + " did not finish within " + std::to_string(timeLimit.count()) +
              " ms"));
    if (!fetched) {
        const Error& e = fetched.error();
        // A missing signature is the channel's fault, not the network's.
        if (e.text().rfind("download " + *signatureUrl + ":", 0) == 0 && httpStatusOf(e) == kHttpNotFound) {
            return Error::wrapping("manifest " + check.manifestUrl + " refused: it is not signed (" + e.text() + ")", e);
        }
        return e;
    }
    return decideOnManifest(check, fetched->manifest.body, fetched->signature.body, fetched->manifest.finalUrl);
}

}  // namespace tov::gamekit
