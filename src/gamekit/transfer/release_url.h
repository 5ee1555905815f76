#pragma once
// The URLs of the release channel. The manifest names its archive by a URL reference resolved
// against the manifest's own URL (RFC 3986), so a release folder can be published on any web
// server as it is. Resolving is strict: only http and https, never from https down to http, no
// user names or passwords, no ".." above the server's root, nothing that needs guessing. The
// archive's file name on disk comes from the URL's last path segment and must be a plain file name.

#include <string>
#include <string_view>

#include "base/result.h"

namespace tov::gamekit {

struct HttpUrl {
    std::string scheme;     // "http" or "https", lower case
    std::string authority;  // host and optional port, as written
    std::string path;       // begins with '/'
    std::string query;      // without its '?'; empty when there is none
};

// An absolute http or https URL; the fragment, if any, is dropped.
Result<HttpUrl> parseHttpUrl(std::string_view text);

std::string urlText(const HttpUrl& url);

// `reference` resolved against `base`.
Result<std::string> resolveUrl(std::string_view base, std::string_view reference);

// `name` percent-encoded for a path segment: everything but letters, digits and "-._~".
std::string percentEncodeSegment(std::string_view name);

// The file name that a download of `url` is saved under: its last path segment, percent-decoded.
// Refused: an empty segment, one that is not valid UTF-8, holds a separator, a control character
// or a character Windows forbids in names, is "." or "..", ends in a dot or blank, or is a device
// name such as CON or LPT1.
Result<std::string> downloadFileName(std::string_view url);

}  // namespace tov::gamekit
