/*
 * Checks an index path against rules that keep it inside the game folder and away from Windows
 * devices, streams and the update's own root names. It also gives a case-folded key for comparing
 * paths. Whole-path rules (length, UTF-8, characters) run before per-element rules, and the first
 * rule broken names the refusal.
 */
#include "gamekit/folder/folder_path_check.h"

#include <array>

#include "base/casefold.h"
#include "base/utf8.h"
#include "gamekit/folder/folder_index.h"

namespace tov::gamekit {
namespace {

constexpr std::size_t kMaxPathBytes = 240;

Error refused(std::string_view path, const std::string& why) {
    // The path is made valid UTF-8 before it goes into the message.
    return Error("index path refused (" + why + "): " + utf8::replaceInvalid(path)).withKind(ErrorKind::invalidInput);
}

std::string upperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return upper;
}

// CON, NUL, COM1 and the rest, with or without an extension: Windows opens the device instead.
bool isDeviceName(std::string_view element) {
    // The stem is the text before the first dot, so "nul.tar.gz" and "Com1.txt" both match.
    const std::string stem = upperAscii(element.substr(0, element.find('.')));
    static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view name : kPlain) {
        if (stem == name) return true;
    }
    // Only COM or LPT followed by a single digit 1 to 9, or a single superscript 1, 2 or 3,
    // counts. "COM0" and "COM10" do not.
    if (stem.size() >= 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0)) {
        const std::string_view digit = std::string_view(stem).substr(3);
        if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
        if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;  // superscript 1, 2, 3
    }
    return false;
}

}  // namespace

Error checkFolderPath(std::string_view path) {
    if (path.empty()) return refused(path, "empty");
    if (path.size() > kMaxPathBytes) return refused(path, "longer than " + std::to_string(kMaxPathBytes) + " bytes");
    if (utf8::replaceInvalid(path) != path) return refused(path, "not valid UTF-8");
    if (path.front() == '/') return refused(path, "absolute");
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') return refused(path, "a backslash; the separator is '/'");
        if (c == ':') return refused(path, "a drive or stream ':'");
        if (byte < 0x20) return refused(path, "a control character");
        if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) return refused(path, "a character Windows forbids");
    }
    std::size_t start = 0;
    // Elements are split on '/'. A trailing or doubled slash yields an empty element, so "a//b"
    // and "a/" are refused.
    for (bool first = true;; first = false) {
        const std::size_t end = path.find('/', start);
        const std::string_view element = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (element.empty()) return refused(path, "an empty element");
        if (element == "." || element == "..") return refused(path, "a '.' or '..' element");
        if (element.back() == '.' || element.back() == ' ') return refused(path, "an element ending in a dot or blank");
        if (isDeviceName(element)) return refused(path, "a device name");
        // The reserved names bind only the first element and are compared in ASCII upper case. So
        // ".Tovellark-x/y" is refused, but "data/.tovellark-x" is not.
        if (first && (upperAscii(element) == upperAscii(kInstalledIndexName) ||
                      upperAscii(element).rfind(upperAscii(kReservedRootPrefix), 0) == 0)) {
            return refused(path, "a name the update reserves");
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {};
}

std::string foldedPathKey(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    // decodeNext moves position past each code point, which is then folded and encoded again.
    for (std::size_t position = 0; position < path.size();) utf8::append(key, simpleFold(utf8::decodeNext(path, position)));
    return key;
}

}  // namespace tov::gamekit
