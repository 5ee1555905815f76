// Apart from the rewrite itself, which the fuzz targets build without the system's hash.
#include "gamekit/delta/reference_rewrite.h"

namespace tov::gamekit {
namespace {

constexpr std::size_t kHashSlice = std::size_t(1) << 24;

}  // namespace

Sha256Digest predictionDigest(std::string_view file, const RewriteSpan& span) {
    Sha256 hash;
    const std::string_view bytes = file.substr(std::size_t(span.begin), std::size_t(span.end - span.begin));
    for (std::size_t at = 0; at < bytes.size(); at += kHashSlice) hash.update(bytes.substr(at, kHashSlice));
    return hash.finish();
}

}  // namespace tov::gamekit
