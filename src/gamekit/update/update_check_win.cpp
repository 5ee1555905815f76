#include "gamekit/transfer/http_client.h"
#include "gamekit/update/manifest_decision.h"

namespace tov::gamekit {
namespace {

// A manifest is a few hundred bytes and a DER P-256 signature at most 72; far larger answers are
// not the channel's.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr std::size_t kMaxSignatureBytes = 1024;
constexpr unsigned kHttpNotFound = 404;

}  // namespace

Result<std::optional<Release>> checkForUpdate(const UpdateCheck& check) {
    Result<std::string> signatureUrl = signatureUrlOf(check.manifestUrl);
    if (!signatureUrl) return Error::wrapping("manifest URL refused: " + signatureUrl.error().text(), signatureUrl.error());
    Result<std::string> manifest = fetchSmallFile(check.manifestUrl, kMaxManifestBytes);
    if (!manifest) return manifest.error();
    Result<std::string> signature = fetchSmallFile(*signatureUrl, kMaxSignatureBytes);
    if (!signature) {
        if (httpStatusOf(signature.error()) != kHttpNotFound) return signature.error();
        return Error::wrapping("manifest " + check.manifestUrl + " refused: it is not signed (" +
                                   signature.error().text() + ")",
                               signature.error());
    }
    return decideOnManifest(check, *manifest, *signature);
}

}  // namespace tov::gamekit
