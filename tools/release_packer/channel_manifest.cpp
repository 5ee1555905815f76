/*
 * Checks a channel pack request, works out the values for the signed manifest's binding, and signs
 * and writes the manifest. checkChannelRequest runs its checks in a fixed order and returns the
 * first error. It reads the manifest already at the target path only to learn its sequence,
 * through sequenceOfManifestAt. publishSignedManifest takes the JSON to sign and a key PEM such as
 * the one checkChannelRequest returns.
 */
#include "release_packer/channel_manifest.h"

#include "base/utf8.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/release_version.h"
#include "gamekit/trust/signed_envelope.h"
#include "release_packer/signed_file.h"

namespace tov::packer {
namespace {

// A signed manifest is a few kilobytes.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;

}  // namespace

Error checkSignedName(std::string_view option, const std::string& name) {
    if (name.empty()) return Error(std::string(option) + " is missing or empty; the signed files name the game and channel");
    // Any change made by replaceInvalid marks an invalid byte sequence in the name.
    if (utf8::replaceInvalid(name) != name) return Error(std::string(option) + " is not valid UTF-8");
    return {};
}

std::optional<std::uint64_t> sequenceOfManifestAt(const std::string& path) {
    Result<std::string> bytes = gamekit::readWholeFile(path, kMaxManifestBytes);
    // Every failure gives nullopt, so a first release starts with no previous sequence. This
    // covers a missing or oversized file and an unreadable envelope or binding.
    Result<gamekit::SignedEnvelope> envelope = bytes ? gamekit::parseSignedEnvelope(*bytes) : bytes.error();
    if (!envelope) return std::nullopt;
    Result<gamekit::ManifestBinding> binding = gamekit::parseManifestBinding(envelope->payload);
    if (!binding) return std::nullopt;
    return binding->sequence;
}

Result<ChannelSigning> checkChannelRequest(const PackRequest& request) {
    if (Result<gamekit::ReleaseVersion> version = gamekit::ReleaseVersion::parse(request.version); !version) {
        return Error::wrapping(version.error().text() + "; the games on the channel compare versions as numbers",
                               version.error());
    }
    if (Error e = checkSignedName("--game", request.game)) return e;
    if (Error e = checkSignedName("--channel", request.channel)) return e;
    // The folders are compared with sameFile, not as text. A failure to check either folder is
    // returned as it is.
    Result<bool> together = gamekit::sameFile(gamekit::folderOf(request.manifest), gamekit::folderOf(request.output));
    if (!together) return together.error();
    if (!*together) {
        return Error("the archive " + request.output + " must lie in the folder of the manifest " + request.manifest +
                     ", so that the folder can be published as it is");
    }
    Result<std::string> pem = readKeyFile(request.signingKey);
    if (!pem) return pem.error();
    const gamekit::UtcSeconds now = gamekit::utcNow();
    // When no count of days is requested, the expiry is kDefaultManifestExpiryDays (7) days after
    // now.
    Result<gamekit::UtcSeconds> expires = expiryAfter(now, request.expiresInDays.value_or(kDefaultManifestExpiryDays));
    if (!expires) return expires.error();
    // An explicit sequence is used as given. Otherwise nextCounter gets the signing time and the
    // old manifest's sequence, or nullopt when none could be read.
    const std::uint64_t sequence = request.sequence ? *request.sequence : nextCounter(now, sequenceOfManifestAt(request.manifest));
    return ChannelSigning{*pem, {request.game, request.channel, sequence, *expires}};
}

Error publishSignedManifest(const std::string& manifestPath, std::string_view json, std::string_view keyPem) {
    // The envelope is signed with the single key given.
    Result<std::string> envelope = signedFile(json, {std::string(keyPem)});
    if (!envelope) return envelope.error();
    return gamekit::writeFileReplacing(manifestPath, *envelope);
}

}  // namespace tov::packer
