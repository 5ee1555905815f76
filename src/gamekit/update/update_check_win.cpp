#include "gamekit/transfer/bounded_call.h"
#include "gamekit/transfer/http_client.h"
#include "gamekit/trust/utc_time.h"
#include "gamekit/update/manifest_decision.h"

namespace tov::gamekit {
namespace {

// A manifest or keys document is a few kilobytes; far larger answers are not the channel's.
constexpr std::size_t kMaxSignedFileBytes = 64 * 1024;

std::chrono::milliseconds timeLeft(Deadline deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

}  // namespace

Result<std::optional<Release>> checkForUpdate(const UpdateCheck& check, std::stop_token cancel,
                                              std::chrono::milliseconds timeLimit) {
    if (Result<std::string> keysUrl = keysDocumentUrlOf(check.manifestUrl); !keysUrl) {
        return Error::wrapping("manifest URL refused: " + keysUrl.error().text(), keysUrl.error());
    }
    const Deadline deadline = std::chrono::steady_clock::now() + timeLimit;
    // The requests run where the game may stop waiting for them; deciding, which writes to the
    // update folder, happens here only after both arrived in time. The keys document lies beside
    // the manifest that answered, after redirects; nothing past these two files is fetched here.
    Result<FetchedChannel> fetched = callWithin<FetchedChannel>(
        [manifestUrl = check.manifestUrl, deadline]() -> Result<FetchedChannel> {
            Result<SmallFile> manifest = fetchSmallFile(manifestUrl, kMaxSignedFileBytes, timeLeft(deadline));
            if (!manifest) return manifest.error();
            if (manifest->finalUrl.empty()) {
                return Error("download " + manifestUrl + ": the server redirected to a location that cannot be resolved");
            }
            Result<std::string> keysUrl = keysDocumentUrlOf(manifest->finalUrl);
            if (!keysUrl) return keysUrl.error();
            Result<SmallFile> keys = fetchSmallFile(*keysUrl, kMaxSignedFileBytes, timeLeft(deadline));
            Result<std::string> keysBody = keys ? Result<std::string>(std::move(keys->body)) : keys.error();
            return FetchedChannel{*keysUrl, std::move(keysBody), std::move(manifest->body), std::move(manifest->finalUrl)};
        },
        cancel, deadline, Error(std::string(kCheckCancelled)),
        Error("update check of " + check.manifestUrl + " did not finish within " + std::to_string(timeLimit.count()) +
              " ms"));
    if (!fetched) return fetched.error();
    return decideOnChannel(check, *fetched, utcNow());
}

}  // namespace tov::gamekit
