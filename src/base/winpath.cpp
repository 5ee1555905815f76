#include "base/winpath.h"

#include <cstddef>

namespace tov::winpath {
namespace {

constexpr char kSeparator = '\\';

// True when `path` begins with two separators and `mark` ("?" or ".") and then ends or goes on with
// a separator: the prefix of a device path such as \\?\C:\x or \\.\pipe\x.
bool hasDevicePrefix(std::string_view path, char mark) {
    return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] == mark &&
           (path.size() == 3 || isSeparator(path[3]));
}

// Length of the UNC prefix \\server\share: everything up to the second separator that follows
// the two leading ones, or the whole path when there is no such separator.
std::size_t uncPrefixLength(std::string_view path) {
    int separators = 0;
    for (std::size_t i = 2; i < path.size(); ++i) {
        if (isSeparator(path[i]) && ++separators == 2) return i;
    }
    return path.size();
}

std::size_t volumeNameLength(std::string_view path) {
    // A drive is one ASCII character and a colon; a non-ASCII byte starts a longer character.
    if (path.size() >= 2 && path[1] == ':' && static_cast<unsigned char>(path[0]) < 0x80) return 2;
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
    if (hasDevicePrefix(path, '?') || hasDevicePrefix(path, '.')) {
        if (path.size() <= 4) return path.size();
        // The element after \\?\ belongs to the volume, so that \\?\C:\ keeps its root.
        for (std::size_t i = 4; i < path.size(); ++i) {
            if (isSeparator(path[i])) return i;
        }
        return path.size();
    }
    return uncPrefixLength(path);
}

std::string withBackslashes(std::string text) {
    for (char& c : text) {
        if (c == '/') c = kSeparator;
    }
    return text;
}

bool isDotElement(std::string_view rest, std::size_t at) {
    return rest[at] == '.' && (at + 1 == rest.size() || isSeparator(rest[at + 1]));
}

bool isDotDotElement(std::string_view rest, std::size_t at) {
    return rest[at] == '.' && at + 1 < rest.size() && rest[at + 1] == '.' &&
           (at + 2 == rest.size() || isSeparator(rest[at + 2]));
}

// Cleans the part after the volume name. `out` receives the cleaned elements; a rooted part keeps
// its leading separator and ".." never climbs above it, while a relative part keeps the ".."
// elements that have nothing left to remove.
std::string cleanAfterVolume(std::string_view rest) {
    const bool rooted = isSeparator(rest[0]);
    std::string out;
    std::size_t read = 0;
    std::size_t floor = 0;  // ".." removes nothing at or before this point of `out`
    if (rooted) {
        out.push_back(kSeparator);
        read = floor = 1;
    }
    while (read < rest.size()) {
        if (isSeparator(rest[read])) {
            ++read;
        } else if (isDotElement(rest, read)) {
            ++read;
        } else if (isDotDotElement(rest, read)) {
            read += 2;
            if (out.size() > floor) {
                std::size_t keep = out.size() - 1;
                while (keep > floor && out[keep] != kSeparator) --keep;
                out.resize(keep);
            } else if (!rooted) {
                if (!out.empty()) out.push_back(kSeparator);
                out += "..";
                floor = out.size();
            }
        } else {
            if (out.size() != (rooted ? 1u : 0u)) out.push_back(kSeparator);
            while (read < rest.size() && !isSeparator(rest[read])) out.push_back(rest[read++]);
        }
    }
    if (out.empty()) out.push_back('.');
    return out;
}

// Cleans `rest` and puts `volume` in front of it; `rest` is never searched for a volume of its own.
std::string cleanWithVolume(std::string_view volume, std::string_view rest) {
    if (rest.empty()) {
        // A bare UNC or device prefix is complete as it is; a bare drive means its current folder.
        if (volume.size() > 1 && isSeparator(volume[0]) && isSeparator(volume[1])) {
            return withBackslashes(std::string(volume));
        }
        return std::string(volume) + ".";
    }
    std::string cleaned = cleanAfterVolume(rest);
    if (volume.empty()) {
        // A colon in the first element would turn "a\..\c:" into the drive path "c:".
        for (char c : cleaned) {
            if (c == kSeparator) break;
            if (c == ':') {
                cleaned.insert(0, ".\\");
                break;
            }
        }
    }
    return withBackslashes(std::string(volume) + cleaned);
}

}  // namespace

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string volumeName(std::string_view path) {
    return std::string(path.substr(0, volumeNameLength(path)));
}

bool isAbsolute(std::string_view path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
    const std::size_t volume = volumeNameLength(path);
    return volume != 0 && volume < path.size() && isSeparator(path[volume]);
}

std::string lastElement(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
    path.remove_prefix(volumeNameLength(path));
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1])) --i;
    path.remove_prefix(i);
    // Nothing but separators (and perhaps a volume) was there: the root itself.
    if (path.empty()) return std::string(1, kSeparator);
    return std::string(path);
}

std::string clean(std::string_view path) {
    const std::size_t volumeLength = volumeNameLength(path);
    return cleanWithVolume(path.substr(0, volumeLength), path.substr(volumeLength));
}

std::string folderPart(std::string_view path) {
    const std::size_t volumeLength = volumeNameLength(path);
    std::size_t end = path.size();
    while (end > volumeLength && !isSeparator(path[end - 1])) --end;
    const std::string_view volume = path.substr(0, volumeLength);
    const std::string_view folder = path.substr(volumeLength, end - volumeLength);
    // A UNC or device volume with nothing after it is its own folder.
    if (folder.empty() && volumeLength > 2) return withBackslashes(std::string(volume));
    return cleanWithVolume(volume, folder);
}

std::string join(std::string_view base, std::string_view element) {
    if (base.empty() && element.empty()) return "";
    std::string joined(base);
    if (!base.empty()) {
        if (isSeparator(base.back())) {
            // Leading separators of the element would turn "\" + "\x" into a UNC path.
            while (!element.empty() && isSeparator(element.front())) element.remove_prefix(1);
        } else if (base.back() != ':') {
            // After a bare drive ("C:") no separator is added: "C:" and "x" give "C:x".
            joined.push_back(kSeparator);
        }
    }
    joined += element;
    return clean(joined);
}

}  // namespace tov::winpath

namespace tov::winpath {

std::string extendedLengthForm(std::string_view path) {
    if (!isAbsolute(path) || hasDevicePrefix(path, '?') || hasDevicePrefix(path, '.')) return std::string(path);
    const std::string cleaned = clean(path);
    if (isSeparator(cleaned[0])) return R"(\\?\UNC\)" + cleaned.substr(2);  // a UNC path
    return R"(\\?\)" + cleaned;
}

}  // namespace tov::winpath
