// Reading any bytes as a verified manifest must not crash, hang or grow without bound. A manifest
// that is taken gives a release the rest of the kit can use as it is: a version that orders, an
// archive URL that resolves to itself, a file name that a download may use, and lower-case hashes;
// the same for each delta it lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gamekit/transfer/release_url.h"
#include "gamekit/trust/release_manifest.h"
#include "gamekit/trust/release_version.h"

namespace {

constexpr std::string_view kManifestUrl = "https://cdn.example.com/tovellark/latest.json";

bool lowerHex64(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tov::Result<tov::gamekit::Release> release = tov::gamekit::parseReleaseManifest(bytes, kManifestUrl);
    if (!release) {
        if (release.error().text().empty()) std::abort();
        return 0;
    }
    if (!tov::gamekit::ReleaseVersion::parse(release->version)) std::abort();
    if (!lowerHex64(release->sha256) || !lowerHex64(release->executableSha256)) std::abort();
    const tov::Result<std::string> again = tov::gamekit::resolveUrl(kManifestUrl, release->archiveUrl);
    if (!again || *again != release->archiveUrl) std::abort();
    const tov::Result<std::string> name = tov::gamekit::downloadFileName(release->archiveUrl);
    if (!name || *name != release->archiveFileName) std::abort();
    // Each delta is held to the archive's rules, and never takes the archive's name.
    for (const tov::gamekit::ReleaseDelta& delta : release->deltas) {
        if (!tov::gamekit::ReleaseVersion::parse(delta.fromVersion) || delta.size == 0) std::abort();
        if (!lowerHex64(delta.sha256) || !lowerHex64(delta.previousExecutableSha256) ||
            !lowerHex64(delta.previousLauncherSha256)) {
            std::abort();
        }
        const tov::Result<std::string> deltaAgain = tov::gamekit::resolveUrl(kManifestUrl, delta.url);
        if (!deltaAgain || *deltaAgain != delta.url) std::abort();
        const tov::Result<std::string> deltaName = tov::gamekit::downloadFileName(delta.url);
        if (!deltaName || *deltaName != delta.fileName || delta.fileName == release->archiveFileName) std::abort();
    }
    if (!release->deltas.empty() && (release->launcherSha256.empty() || release->executableSize == 0)) std::abort();
    return 0;
}
