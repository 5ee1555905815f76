/*
 * Parses and resolves the http and https URLs of the release channel, and turns a URL into a file
 * name to save under. parseHttpUrl checks the characters, strips the fragment and splits scheme,
 * authority, path and query. It then normalizes the path through removeDotSegments. resolveUrl
 * parses the base the same way, then either parses an absolute reference in full or merges a
 * relative one into the base path before normalizing. urlText joins the parts back together, and
 * downloadFileName decodes the last path segment and checks it against the rules for file names on
 * disk.
 */
#include "gamekit/transfer/release_url.h"

#include <vector>

#include "base/hex_digit.h"
#include "base/utf8.h"

namespace tov::gamekit {
namespace {

constexpr std::string_view kHttp = "http";
constexpr std::string_view kHttps = "https";
// Applied to the raw text before the fragment is dropped, and again to a resolved URL.
constexpr std::size_t kMaxUrlLength = 2048;
// A limit on the decoded name in bytes, not in characters.
constexpr std::size_t kMaxFileNameBytes = 200;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Printable ASCII that may stand in a URL as it is, and well-formed percent escapes.
Error checkCharacters(std::string_view text) {
    // Control bytes, space, DEL and non-ASCII bytes fall to the range test below; '#' and '%' pass
    // here.
    static constexpr std::string_view kForbidden = " \"<>\\^`{|}";
    if (text.size() > kMaxUrlLength) return Error("URL is longer than " + std::to_string(kMaxUrlLength) + " characters");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7f || kForbidden.find(char(c)) != std::string_view::npos) {
            return Error("URL holds a character that must be percent-encoded: " + std::string(text));
        }
        // Two hex digits must follow each '%', and later decoding relies on this: for "a%4", i + 2
        // = 3 is not below the size 3, so it is refused.
        if (c == '%' && (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0)) {
            return Error("URL holds a broken percent escape: " + std::string(text));
        }
    }
    return {};
}

// The scheme of an absolute reference ("http:..."), lower case; empty for a relative one.
std::string schemeOf(std::string_view text) {
    // A scheme starts with a letter and runs over letters, digits, '+', '-' and '.' up to the
    // first ':'; "a/b:c" gives empty because '/' ends the scan.
    if (text.empty() || !isAsciiLetter(text[0])) return {};
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            std::string scheme;
            for (const char s : text.substr(0, i)) scheme += lower(s);
            return scheme;
        }
        if (!isAsciiLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

// Everything from the first '#' on is cut, so the fragment never reaches a server.
std::string_view withoutFragment(std::string_view text) { return text.substr(0, text.find('#')); }

// A segment as a server sees it once it decodes "%2e" to "." (RFC 3986 6.2.2.2), so that ".%2E"
// climbs exactly as ".." does.
std::string withDotsDecoded(std::string_view segment) {
    std::string out;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        // Only "%2e" or "%2E" is decoded; every other escape stays as written.
        if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' && lower(segment[i + 2]) == 'e') {
            out += '.';
            i += 2;
        } else {
            out += segment[i];
        }
    }
    return out;
}

// True when the path holds a percent-encoded '/' or '\\', which a server may decode into a
// separator and so into a path that this check never saw.
bool hasEncodedSeparator(std::string_view path) {
    // Looks for "%2f", "%2F", "%5c" and "%5C" anywhere in the path, whether or not the segment is
    // a dot segment.
    for (std::size_t i = 0; i + 2 < path.size(); ++i) {
        if (path[i] != '%') continue;
        const char a = path[i + 1], b = lower(path[i + 2]);
        if ((a == '2' && b == 'f') || (a == '5' && b == 'c')) return true;
    }
    return false;
}

// RFC 3986 5.2.4, except that ".." above the root is refused rather than dropped. Dot segments
// count in their percent-encoded spellings too.
Result<std::string> removeDotSegments(std::string_view path) {
    if (hasEncodedSeparator(path)) return Error("URL holds an encoded path separator: " + std::string(path));
    std::vector<std::string_view> segments;
    // Callers pass a path that begins with '/', so the first segment starts at index 1; "/" yields
    // one empty segment and comes back as "/".
    std::size_t start = 1;  // after the leading '/'
    bool endsInFolder = false;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view written = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        const std::string decoded = withDotsDecoded(written);
        // The decoded copy is used only for "." and "..", which are never pushed, so every view in
        // segments points into path and outlives decoded, which dies at the end of each pass.
        const std::string_view segment = decoded == "." || decoded == ".." ? std::string_view(decoded) : written;
        const bool last = slash == std::string_view::npos;
        // A trailing dot segment names a folder: "/a/b/.." becomes "/a/" rather than "/a".
        endsInFolder = last && (segment == "." || segment == "..");
        if (segment == "..") {
            // With "/a/../../x", the second ".." meets an empty list and the whole path is
            // refused.
            if (segments.empty()) return Error("URL climbs above the server's root: " + std::string(path));
            segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        if (last) break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string_view segment : segments) {
        out += '/';
        out += segment;
    }
    // An empty list, as from "/a/..", comes back as "/".
    if (out.empty() || endsInFolder) out += "/";
    return out;
}

// Compares the part before the first dot, lower-cased and without trailing blanks, so "Con .txt"
// and "lpt1.log" both match; "com" or "lpt" followed by one digit from 0 to 9 matches too.
bool isDeviceName(std::string_view name) {
    std::string stem;
    for (const char c : name.substr(0, name.find('.'))) stem += lower(c);
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (stem == device) return true;
    }
    return stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}

}  // namespace

// Success needs the scheme "http" or "https" in any letter case, then "//", a non-empty authority
// without '@', and a path that removeDotSegments accepts.
Result<HttpUrl> parseHttpUrl(std::string_view text) {
    if (Error e = checkCharacters(text)) return e;
    text = withoutFragment(text);
    HttpUrl url;
    url.scheme = schemeOf(text);
    if (url.scheme != kHttp && url.scheme != kHttps) return Error("not an http or https URL: " + std::string(text));
    // schemeOf stopped at the first ':', so skipping scheme.size() + 1 characters lands just past
    // it.
    std::string_view rest = text.substr(url.scheme.size() + 1);
    if (rest.substr(0, 2) != "//") return Error("URL names no server: " + std::string(text));
    rest.remove_prefix(2);
    // The authority ends at the first '/' or '?'; host and port are kept as written and are not
    // checked further.
    const std::size_t authorityEnd = rest.find_first_of("/?");
    url.authority = std::string(rest.substr(0, authorityEnd));
    if (url.authority.empty()) return Error("URL names no server: " + std::string(text));
    if (url.authority.find('@') != std::string::npos) {
        return Error("URL holds a user name or password: " + std::string(text));
    }
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    const std::size_t question = rest.find('?');
    std::string_view path = rest.substr(0, question);
    if (question != std::string_view::npos) url.query = std::string(rest.substr(question + 1));
    Result<std::string> clean = removeDotSegments(path.empty() ? std::string_view("/") : path);
    if (!clean) return clean.error();
    url.path = *clean;
    return url;
}

std::string urlText(const HttpUrl& url) {
    return url.scheme + "://" + url.authority + url.path + (url.query.empty() ? "" : "?" + url.query);
}

// The base is parsed first, so a bad base fails even when the reference is absolute.
Result<std::string> resolveUrl(std::string_view baseText, std::string_view referenceText) {
    Result<HttpUrl> base = parseHttpUrl(baseText);
    if (!base) return base.error();
    if (Error e = checkCharacters(referenceText)) return e;
    const std::string_view reference = withoutFragment(referenceText);
    if (reference.empty()) return Error("URL reference is empty");

    const std::string scheme = schemeOf(reference);
    if (!scheme.empty()) {
        Result<HttpUrl> absolute = parseHttpUrl(reference);
        if (!absolute) return absolute.error();
        // A move from http up to https is allowed; only the downgrade is refused.
        if (base->scheme == kHttps && absolute->scheme == kHttp) {
            return Error("URL switches from https to http: " + std::string(reference));
        }
        // An absolute reference comes back in its normalized form, not as written.
        return urlText(*absolute);
    }
    // A network-path reference such as "//other/x" would keep the base's scheme with a new server,
    // so it is refused rather than resolved.
    if (reference.substr(0, 2) == "//") {
        return Error("URL reference names another server without a scheme: " + std::string(reference));
    }

    HttpUrl resolved = *base;
    const std::size_t question = reference.find('?');
    const std::string_view path = reference.substr(0, question);
    resolved.query = question == std::string_view::npos ? "" : std::string(reference.substr(question + 1));
    std::string merged;
    // Reached only for a reference that starts with '?': the base path is kept, and the
    // reference's query replaces the base's.
    if (path.empty()) {
        merged = base->path;
        if (question == std::string_view::npos) resolved.query = base->query;
    } else if (path[0] == '/') {
        merged = std::string(path);
    } else {
        // A relative path replaces everything after the base path's last '/': base "/a/b/m.json"
        // with "../c/x.zip" merges to "/a/b/../c/x.zip" and cleans to "/a/c/x.zip".
        merged = base->path.substr(0, base->path.rfind('/') + 1) + std::string(path);
    }
    Result<std::string> clean = removeDotSegments(merged);
    if (!clean) return clean.error();
    resolved.path = *clean;
    std::string text = urlText(resolved);
    // A base and a reference each within the limit can merge into a URL beyond it, which is
    // refused as that URL itself would be.
    if (Error e = checkCharacters(text)) return e;
    return text;
}

// Encodes byte by byte in upper-case hex, so a multi-byte character becomes one escape per byte: a
// space gives "%20", and "é" gives "%C3%A9".
std::string percentEncodeSegment(std::string_view name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        if (isAsciiLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kDigits[static_cast<unsigned char>(c) >> 4];
            out += kDigits[static_cast<unsigned char>(c) & 0x0f];
        }
    }
    return out;
}

Result<std::string> downloadFileName(std::string_view urlText) {
    Result<HttpUrl> url = parseHttpUrl(urlText);
    if (!url) return url.error();
    // The path always holds a '/', so rfind finds one; a path ending in '/' gives an empty
    // segment, which is refused below.
    const std::string_view segment = std::string_view(url->path).substr(url->path.rfind('/') + 1);
    std::string name;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '%') {
            // parseHttpUrl guarantees two hex digits after each '%', so "My%20Game.zip" becomes
            // "My Game.zip"; a decoded '/' cannot come from "%2F", because removeDotSegments
            // refuses that escape.
            name += char(hexDigitValue(segment[i + 1]) << 4 | hexDigitValue(segment[i + 2]));
            i += 2;
        } else {
            name += segment[i];
        }
    }
    const Error refused("URL does not end in a usable file name: " + std::string(urlText));
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxFileNameBytes) return refused;
    // A name that utf8::replaceInvalid would change is refused, so the decoded bytes must already
    // pass through it unaltered.
    if (utf8::replaceInvalid(name) != name) return refused;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            return refused;
        }
    }
    // A trailing dot or blank is refused, and so is a device stem such as "nul.zip".
    if (name.back() == '.' || name.back() == ' ' || isDeviceName(name)) return refused;
    return name;
}

}  // namespace tov::gamekit
