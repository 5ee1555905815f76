#include "release_packer/channel_manifest.h"

#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/update_check.h"
#include "release_packer/manifest_signing.h"

namespace tov::packer {
namespace {

// A PEM key is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

}  // namespace

Result<std::string> checkChannelRequest(const PackRequest& request) {
    if (Result<gamekit::ReleaseVersion> version = gamekit::ReleaseVersion::parse(request.version); !version) {
        return Error::wrapping(version.error().text() + "; the games on the channel compare versions as numbers",
                               version.error());
    }
    Result<bool> together = gamekit::sameFile(gamekit::folderOf(request.manifest), gamekit::folderOf(request.output));
    if (!together) return together.error();
    if (!*together) {
        return Error("the archive " + request.output + " must lie in the folder of the manifest " + request.manifest +
                     ", so that the folder can be published as it is");
    }
    Result<std::string> pem = gamekit::readWholeFile(request.signingKey, kMaxKeyFileBytes);
    if (!pem) return pem.error();
    if (Result<gamekit::P256PublicKey> key = publicKeyOf(*pem); !key) {
        return Error::wrapping(request.signingKey + ": " + key.error().text(), key.error());
    }
    return pem;
}

Error publishSignedManifest(const std::string& manifestPath, std::string_view json, std::string_view keyPem) {
    Result<std::string> signature = signMessage(keyPem, json);
    if (!signature) return signature.error();
    if (Error e = gamekit::writeFileReplacing(manifestPath + std::string(gamekit::kSignatureSuffix), *signature)) return e;
    return gamekit::writeFileReplacing(manifestPath, json);
}

}  // namespace tov::packer
