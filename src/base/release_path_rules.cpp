/*
 * Enforces the release path rules. checkReleasePath first refuses a path on whole-text grounds:
 * length, a leading separator, a backslash, a colon, control or forbidden characters, and invalid
 * UTF-8. It then splits the path on '/' and checks each element, and finally checks the root name
 * against the index name and the reserved prefix. checkReleasePathSet compares whole lists through
 * foldedReleasePath, which decodes the UTF-8 and applies simpleFold to each code point. Every
 * refusal is built by pathError, so each error text begins with the path, and no state is kept
 * between calls.
 */
#include "base/release_path_rules.h"

#include <array>
#include <set>

#include "base/casefold.h"
#include "base/utf8.h"

namespace tov {
namespace {

// Together with the control-character and colon checks, this covers the characters Windows refuses
// in a name; the backslash is refused separately because it is a separator there.
constexpr std::string_view kForbiddenCharacters = "<>\"|?*";

// Names Windows gives to devices in every folder, whatever follows a dot.
constexpr std::array<std::string_view, 4> kDeviceNames = {"CON", "PRN", "AUX", "NUL"};
// Matched only as whole stems, like the names above: "CONIN$.txt" is refused, "CONIN$x" is not.
constexpr std::array<std::string_view, 2> kConsoleNames = {"CONIN$", "CONOUT$"};
// A prefix is a device only when exactly one digit 1 to 9 or one superscript digit follows it:
// "COM1" and "lpt9.log" are refused, while "COM0", "COM10" and "COMX" pass.
constexpr std::array<std::string_view, 2> kNumberedDevicePrefixes = {"COM", "LPT"};
// The superscript digits ¹ ² ³, which Windows takes for COM1..3 and LPT1..3 too.
constexpr std::array<std::string_view, 3> kSuperscriptDigits = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

Error pathError(std::string_view path, std::string_view why) {
    return Error("release path " + std::string(path) + ": " + std::string(why));
}

// Folds only ASCII letters, so the bytes of multi-byte UTF-8 characters must match exactly; every
// name it is compared with here is ASCII.
bool equalAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// "CON", "con.txt", "COM1.log", "LPT²": a device name whatever its extension.
bool isDeviceName(std::string_view element) {
    // With no dot, find gives npos and the whole element is the stem.
    const std::string_view stem = element.substr(0, element.find('.'));
    for (std::string_view name : kDeviceNames) {
        if (equalAsciiNoCase(stem, name)) return true;
    }
    for (std::string_view name : kConsoleNames) {
        if (equalAsciiNoCase(stem, name)) return true;
    }
    for (std::string_view prefix : kNumberedDevicePrefixes) {
        if (stem.size() < prefix.size() || !equalAsciiNoCase(stem.substr(0, prefix.size()), prefix)) continue;
        const std::string_view digit = stem.substr(prefix.size());
        if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
        for (std::string_view superscript : kSuperscriptDigits) {
            if (digit == superscript) return true;
        }
    }
    return false;
}

// replaceInvalid returns its input unchanged only when every sequence decodes, so any difference
// means the text is not valid UTF-8.
bool isValidUtf8(std::string_view text) { return utf8::replaceInvalid(text) == text; }

Error checkElement(std::string_view path, std::string_view element) {
    if (element.empty()) return pathError(path, "has an empty element");
    if (element == "." || element == "..") return pathError(path, "has a \".\" or \"..\" element");
    if (isDeviceName(element)) return pathError(path, "names a device: " + std::string(element));
    // Windows drops a trailing dot or space from a name, so "a." and "a" would open the same file.
    if (element.back() == '.' || element.back() == ' ') return pathError(path, "has an element that ends in a dot or a space");
    return {};
}

}  // namespace

Error checkReleasePath(std::string_view path) {
    // Tested first, because the absolute check below reads path.front().
    if (path.empty()) return pathError(path, "is empty");
    if (path.size() > kMaxReleasePathBytes) {
        return pathError(path, "is longer than " + std::to_string(kMaxReleasePathBytes) + " bytes");
    }
    // A leading backslash is reported as absolute before the general backslash refusal can catch
    // it.
    if (path.front() == '/' || path.front() == '\\') return pathError(path, "is absolute");
    if (path.find('\\') != std::string_view::npos) return pathError(path, "has a backslash (the separator is /)");
    if (path.find(':') != std::string_view::npos) return pathError(path, "has a colon (a drive or a stream)");
    for (const char c : path) {
        // Compared as unsigned, so UTF-8 bytes of 0x80 and above pass here and are judged by the
        // UTF-8 check.
        if (static_cast<unsigned char>(c) < 0x20) return pathError(path, "has a control character");
        if (kForbiddenCharacters.find(c) != std::string_view::npos) {
            return pathError(path, "has a character that Windows forbids in names: " + std::string(1, c));
        }
    }
    if (!isValidUtf8(path)) return pathError(path, "is not UTF-8");
    // Splitting at every '/' turns "a//b", "/a" and "a/" into an empty element, which checkElement
    // refuses.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view element = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (Error e = checkElement(path, element)) return e;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Only the first element is compared, so "tovellark-index.json/x" is refused while
    // "data/tovellark-index.json" passes.
    const std::string_view root = path.substr(0, path.find('/'));
    if (equalAsciiNoCase(root, kInstalledIndexFileName)) return pathError(path, "is the installed index's own name");
    if (root.size() >= kReservedRootPrefix.size() && equalAsciiNoCase(root.substr(0, kReservedRootPrefix.size()), kReservedRootPrefix)) {
        return pathError(path, "begins with a name reserved for the launcher and the kit");
    }
    return {};
}

std::u32string foldedReleasePath(std::string_view path) {
    std::u32string folded;
    // Each code point takes at least one byte, so the byte count bounds the folded length.
    folded.reserve(path.size());
    for (std::size_t position = 0; position < path.size();) folded.push_back(simpleFold(utf8::decodeNext(path, position)));
    return folded;
}

Error checkReleasePathSet(const std::vector<std::string_view>& paths) {
    // The set is filled completely before the folder check, so a clash is found whichever of "a"
    // and "a/b" comes first in the list.
    std::set<std::u32string> folded;
    for (std::string_view path : paths) {
        if (!folded.insert(foldedReleasePath(path)).second) {
            return pathError(path, "equals another path of the release without regard to case");
        }
    }
    for (std::string_view path : paths) {
        const std::u32string key = foldedReleasePath(path);
        // Each prefix up to a slash is a folder of the path: for "Data/Maps/x" the folded forms of
        // "Data" and "Data/Maps" are looked up.
        for (std::size_t slash = key.find(U'/'); slash != std::u32string::npos; slash = key.find(U'/', slash + 1)) {
            if (folded.count(key.substr(0, slash)) != 0) {
                return pathError(path, "lies in a folder that is also a file of the release");
            }
        }
    }
    return {};
}

}  // namespace tov
