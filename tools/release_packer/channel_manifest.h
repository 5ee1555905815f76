#pragma once
// The release channel's manifest as the packer publishes it: at `--manifest` (latest.json) one
// signed file (gamekit/trust/signed_envelope.h) that carries the manifest's JSON bytes and their
// signature by the release key. The payload names the game, the channel, a sequence that grows
// with every signing and an expiry (gamekit/trust/manifest_binding.h). The archive must lie in the
// manifest's folder, which then holds the whole release and can be copied to a web server as it is.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "gamekit/trust/manifest_binding.h"
#include "release_packer/release_pack.h"

namespace tov::packer {

// A week: a daily refresh job (release_packer refresh) may fail for six days before players are
// offered nothing, and a manifest that is no longer refreshed can be served for a week at most.
inline constexpr unsigned kDefaultManifestExpiryDays = 7;

struct ChannelSigning {
    std::string keyPem;
    gamekit::ManifestBinding binding;
};

// Checks what a signed manifest needs before anything is packed: a version that the games can
// order (dotted numbers), the archive beside the manifest, a readable P-256 key, a game and a
// channel. Gives the key's PEM and the binding: the sequence given, or the signing time (above the
// sequence of the manifest being replaced), and the expiry.
Result<ChannelSigning> checkChannelRequest(const PackRequest& request);

// Writes the signed manifest through a ".part" file, so a player fetches the old one or the new
// one whole, never a manifest without its signature.
Error publishSignedManifest(const std::string& manifestPath, std::string_view json, std::string_view keyPem);

// The sequence of the signed manifest at `path`, if there is one the kit can read.
std::optional<std::uint64_t> sequenceOfManifestAt(const std::string& path);

// Refuses an empty game id or channel name (given as `option`), or one that is not UTF-8.
Error checkSignedName(std::string_view option, const std::string& name);

}  // namespace tov::packer
