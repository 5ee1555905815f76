#pragma once
// Base64 (RFC 4648, the standard alphabet with padding), as `base64` and `openssl base64 -A`
// write it. The signed files carry their payload and signatures this way. Decoding is strict: no
// blanks or line ends, padding exactly where it belongs, and unused bits zero, so one byte string
// has exactly one text.

#include <optional>
#include <string>
#include <string_view>

namespace tov::gamekit {

std::string encodeBase64(std::string_view bytes);

// The bytes of `text`; nothing when it is not canonical base64.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace tov::gamekit
