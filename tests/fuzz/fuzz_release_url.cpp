// Resolving any reference against any base must not crash or hang. The input is the base, a line
// end, and the reference. A resolved URL is an absolute http(s) URL that parses and prints back
// unchanged, resolving it again changes nothing, and it never goes from https down to http.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gamekit/transfer/release_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = bytes.find('\n');
    if (lineEnd == std::string_view::npos) {
        (void)tov::gamekit::parseHttpUrl(bytes);
        (void)tov::gamekit::downloadFileName(bytes);
        return 0;
    }
    const std::string_view base = bytes.substr(0, lineEnd);
    const std::string_view reference = bytes.substr(lineEnd + 1);
    const tov::Result<std::string> resolved = tov::gamekit::resolveUrl(base, reference);
    if (!resolved) return 0;
    const tov::Result<tov::gamekit::HttpUrl> parsed = tov::gamekit::parseHttpUrl(*resolved);
    if (!parsed || tov::gamekit::urlText(*parsed) != *resolved) std::abort();
    const tov::Result<std::string> again = tov::gamekit::resolveUrl(*resolved, *resolved);
    if (!again || *again != *resolved) std::abort();
    const tov::Result<tov::gamekit::HttpUrl> baseUrl = tov::gamekit::parseHttpUrl(base);
    if (baseUrl && baseUrl->scheme == "https" && parsed->scheme != "https") std::abort();
    (void)tov::gamekit::downloadFileName(*resolved);
    return 0;
}
