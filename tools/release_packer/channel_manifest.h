#pragma once
// The release channel's manifest as the packer publishes it: the manifest's JSON bytes at
// `--manifest`, and beside it `<manifest>.sig`, the DER ECDSA P-256 signature of exactly those
// bytes (`openssl dgst -sha256 -verify public.pem -signature latest.json.sig latest.json` checks
// it). The archive must lie in the manifest's folder, which then holds the whole release and can
// be copied to a web server as it is.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "release_packer/release_pack.h"

namespace tov::packer {

// Checks what a signed manifest needs before anything is packed: a version that the games can
// order (dotted numbers), the archive beside the manifest, a readable P-256 key. Gives the key's PEM.
Result<std::string> checkChannelRequest(const PackRequest& request);

// Signs `json` with the key and writes the signature, then the manifest, each through a ".part"
// file. A player who fetches between the two writes gets a pair that does not verify, which the
// game refuses; it never gets a manifest that verifies and is not the packer's.
Error publishSignedManifest(const std::string& manifestPath, std::string_view json, std::string_view keyPem);

}  // namespace tov::packer
