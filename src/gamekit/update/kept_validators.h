#pragma once
// Conditional checks. Beside the channel's kept files the kit keeps the last manifest it accepted,
// byte for byte (channel-manifest.json), and the validators that the server sent with the
// manifest and with the keys document (channel-validators.json):
//   {"manifest":{"url":"…","sha256":"…","etag":"…","last_modified":"…"},"keys":{…}}
// The next check of the same URL asks with If-None-Match / If-Modified-Since, but only while the
// kept bytes are still those the validators belong to (their SHA-256), so that a 304 always stands
// for bytes the kit has; those bytes are then judged again in full, as if they had just arrived.
// The keys document's bytes are channel-keys.json (channel_state.h). A missing or damaged file
// only costs a whole download: the validators guard nothing.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tov::gamekit {

inline constexpr std::string_view kKeptManifestFileName = "channel-manifest.json";
inline constexpr std::string_view kValidatorsFileName = "channel-validators.json";

struct Validator {
    std::string url;           // the URL that was asked for
    std::string sha256;        // of the body that the validators belong to
    std::string etag;          // empty when the server sent none (weak ones are kept too)
    std::string lastModified;  // empty when the server sent none

    bool operator==(const Validator&) const = default;
};

struct KeptValidators {
    std::optional<Validator> manifest, keys;

    bool operator==(const KeptValidators&) const = default;
};

// True for a validator that may go into a request header: 1 to 1024 characters, printable ASCII
// and blanks only (no control character could end the header line early).
bool isSendableValidator(std::string_view value);

// The validator of `body` fetched from `url`, from the answer's ETag and Last-Modified, each only
// when sendable; none when neither is.
std::optional<Validator> validatorOf(std::string_view url, std::string_view body, const std::optional<std::string>& etag,
                                     const std::optional<std::string>& lastModified);

// A request of `url` that may be answered with 304: the header lines to send ("" for a plain GET)
// and the kept bytes that a 304 stands for.
struct ConditionalRequest {
    std::string headers;
    std::string keptBody;
};
ConditionalRequest conditionalRequest(const std::optional<Validator>& validator, std::string_view url,
                                      const std::optional<std::string>& keptBody);

// The kept validators; none of either kind when the file is missing or damaged.
KeptValidators readKeptValidators(const std::string& updateFolder);
Error writeKeptValidators(const std::string& updateFolder, const KeptValidators& validators);

// The kept manifest's bytes, when there are some.
std::optional<std::string> readKeptManifest(const std::string& updateFolder);
Error keepManifest(const std::string& updateFolder, std::string_view bytes);

}  // namespace tov::gamekit
