#include "gamekit/http_client.h"
#include "gamekit/trust/utc_time.h"
#include "gamekit/update_check.h"

namespace tov::gamekit {
namespace {

// A manifest or keys document is a few kilobytes; far larger answers are not the channel's.
constexpr std::size_t kMaxSignedFileBytes = 64 * 1024;

}  // namespace

Result<std::optional<Release>> checkForUpdate(const UpdateCheck& check) {
    Result<std::string> keysUrl = keysDocumentUrlOf(check.manifestUrl);
    if (!keysUrl) return Error::wrapping("manifest URL refused: " + keysUrl.error().text(), keysUrl.error());
    Result<std::string> manifest = fetchSmallFile(check.manifestUrl, kMaxSignedFileBytes);
    if (!manifest) return manifest.error();
    return decideOnChannel(check, {*keysUrl, fetchSmallFile(*keysUrl, kMaxSignedFileBytes), *manifest}, utcNow());
}

}  // namespace tov::gamekit
