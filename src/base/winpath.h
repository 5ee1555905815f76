#pragma once
// Windows path rules, applied lexically (the file system is never consulted). Both '\' and '/'
// are separators.

#include <string>
#include <string_view>

namespace tov::winpath {

bool isSeparator(char c);

// The drive ("C:"), or for a path that begins with two separators its UNC prefix ("\\server\share")
// or device prefix ("\\?\X", "\\.\X"), as written; empty when there is none.
std::string volumeName(std::string_view path);

// Begins with two separators (UNC or device path), or with a drive directly followed by a separator.
bool isAbsolute(std::string_view path);

// What follows the last separator, after trailing separators and the volume name are dropped;
// "." for an empty path and "\" when nothing but a volume and separators is left.
std::string lastElement(std::string_view path);

// Lexical cleaning: '/' becomes '\', runs of separators become one, "." elements are dropped, ".."
// drops the element before it (directly after the root it is simply dropped), a trailing separator
// is removed unless the path is a root; the volume name stays as written apart from the slashes;
// an empty result becomes ".".
std::string clean(std::string_view path);

// The volume name followed by everything before the last separator, cleaned ("." for a bare file
// name, "C:." for "C:foo").
std::string folderPart(std::string_view path);

// `base` and `element` joined by one separator, then cleaned.
std::string join(std::string_view base, std::string_view element);

}  // namespace tov::winpath

namespace tov::winpath {

// The extended-length form of an absolute path, which the system takes past MAX_PATH: cleaned
// first (the system then no longer cleans it), "C:\x" as "\\?\C:\x" and "\\server\share\x" as
// "\\?\UNC\server\share\x". A device path (\\?\..., \\.\...) and a path that is not absolute
// come back as they are.
std::string extendedLengthForm(std::string_view path);

}  // namespace tov::winpath
