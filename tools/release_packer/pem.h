#pragma once
// PEM armour (RFC 7468): base64 between "-----BEGIN <label>-----" and "-----END <label>-----".
// Only the armour: what the DER inside means is for the caller.

#include <optional>
#include <string>
#include <string_view>

namespace tov::packer {

// The decoded content of the first block labelled `label` in `text`; nothing when there is none or
// its base64 is broken. Other blocks (such as openssl's "EC PARAMETERS") and line ends of either
// kind are passed over.
std::optional<std::string> pemBlock(std::string_view text, std::string_view label);

// `der` armoured under `label`, 64 characters a line, each line ending in "\n".
std::string pemArmour(std::string_view label, std::string_view der);

}  // namespace tov::packer
