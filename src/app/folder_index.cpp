/*
 * Decodes a folder release's JSON index into its files and refuses any index that breaks its
 * rules: unknown members are skipped, every path must pass the path rules, every SHA-256 must be
 * lower-case text, and paths must be in strictly ascending byte order and unique ignoring case.
 * Every decoding error from the reader is reported with the index's prefix.
 */
#include "app/folder_index.h"

#include <charconv>

#include "base/casefold.h"
#include "base/json_reader.h"
#include "base/sha256_text.h"

namespace tov {
namespace {

Error refused(std::string_view why) { return Error("release index " + std::string(why)); }

// A path that stays inside the game folder whatever the system makes of it.
bool validPath(std::string_view path) {
    // Backslash and colon are refused, so '/' is the only separator and no drive or stream can be
    // named. Paths longer than 240 bytes are refused.
    if (path.empty() || path.size() > 240 || path.find_first_of("\\:<>\"|?*") != std::string_view::npos) return false;
    // The index's own name and anything starting with ".tovellark-" (such as discarded
    // executables) are reserved for the launcher.
    if (path == kIndexFileName || path.substr(0, 11) == ".tovellark-") return false;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = path.find('/', begin);
        const std::string_view element = path.substr(begin, end == std::string_view::npos ? path.npos : end - begin);
        // Windows drops trailing dots and spaces, so "a." or "a " would name the file "a". Empty
        // elements from "//" or a leading or trailing '/' are also refused.
        if (element.empty() || element == "." || element == ".." || element.back() == '.' || element.back() == ' ') {
            return false;
        }
        for (const char c : element) {
            if (static_cast<unsigned char>(c) < 0x20) return false;
        }
        if (end == std::string_view::npos) return true;
        begin = end + 1;
    }
}

Result<FolderIndexFile> decodeFile(json::Reader& reader) {
    FolderIndexFile file;
    if (Error e = reader.beginObject()) return e;
    std::string name;
    for (;;) {
        Result<bool> more = reader.nextMember(name);
        if (!more) return more.error();
        if (!*more) break;
        if (name == "path" || name == "sha256") {
            Result<std::string> text = reader.readString();
            if (!text) return text.error();
            (name == "path" ? file.path : file.sha256) = std::move(*text);
        } else if (name == "size") {
            Result<std::string_view> literal = reader.readNumber();
            if (!literal) return literal.error();
            // from_chars into an unsigned 64-bit integer refuses a sign and overflow, and the end
            // check refuses a partial read: "12.5" stops at '.' and is refused. A missing "size"
            // member stays 0.
            const auto [end, error] = std::from_chars(literal->data(), literal->data() + literal->size(), file.size);
            if (error != std::errc() || end != literal->data() + literal->size()) return refused("invalid size");
        } else if (Error e = reader.skipValue()) {
            return e;
        }
    }
    // A missing "path" or "sha256" member leaves it empty, and the empty value fails these checks.
    if (!validPath(file.path)) return refused("invalid path \"" + file.path + "\"");
    if (!isLowerSha256Text(file.sha256)) return refused("invalid SHA-256 of " + file.path);
    return file;
}

}  // namespace

Result<std::vector<FolderIndexFile>> decodeFolderIndex(std::string_view bytes) {
    json::Reader reader(bytes);
    std::vector<FolderIndexFile> files;
    if (Error e = reader.beginObject()) return refused(e.text());
    std::string name;
    for (;;) {
        Result<bool> more = reader.nextMember(name);
        if (!more) return refused(more.error().text());
        if (!*more) break;
        if (name != "files") {
            if (Error e = reader.skipValue()) return refused(e.text());
            continue;
        }
        if (Error e = reader.beginArray()) return refused(e.text());
        for (;;) {
            Result<bool> next = reader.nextElement();
            if (!next) return refused(next.error().text());
            if (!*next) break;
            Result<FolderIndexFile> file = decodeFile(reader);
            if (!file) return file.error();
            // Strict byte order also refuses exact duplicates, since "a" is not less than "a".
            // Upper case sorts before lower, so "B" must come before "a".
            if (!files.empty() && !(files.back().path < file->path)) return refused("paths not sorted");
            files.push_back(std::move(*file));
        }
    }
    if (Error e = reader.finish()) return refused(e.text());
    // Paths that differ only in case, such as "A.txt" and "a.txt", sort apart and pass the order
    // check. Every pair is therefore compared ignoring case, which is quadratic in the number of
    // files.
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            if (sameFolderPath(files[i].path, files[j].path)) return refused("duplicate path " + files[j].path);
        }
    }
    return files;
}

bool sameFolderPath(std::string_view a, std::string_view b) { return equalFold(a, b); }

}  // namespace tov
