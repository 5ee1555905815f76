#include "gamekit/folder/folder_index.h"

#include <optional>
#include <set>

#include "base/json_reader.h"
#include "base/sha256_text.h"
#include "gamekit/folder/folder_path_check.h"
#include "gamekit/trust/json_members.h"

namespace tov::gamekit {
namespace {

constexpr std::uint64_t kMaxFileSize = std::uint64_t(1) << 53;
constexpr std::uint64_t kFormat = 1;

Error indexError(const std::string& text) { return Error("index " + text).withKind(ErrorKind::corrupt); }

Error wrapped(const Error& e) {
    if (e.kind() == ErrorKind::invalidInput) return e;
    return Error::wrapping("index " + e.text(), e).withKind(ErrorKind::corrupt);
}

Result<std::string> digest(json::Reader& reader, std::string_view name) {
    Result<std::string> text = json_members::readText(reader, name);
    if (!text) return text.error();
    std::optional<std::string> lower = lowerSha256Text(*text);
    if (!lower) return indexError(json_members::quotedName(name) + " is not 64 hexadecimal digits: " + *text);
    return *lower;
}

template <typename Each>
Error readArray(json::Reader& reader, std::string_view name, Each each) {
    Result<json::Kind> kind = reader.peekKind();
    if (kind && *kind != json::Kind::Array) return indexError(json_members::quotedName(name) + " is not an array");
    if (Error e = reader.beginArray()) return wrapped(e);
    for (;;) {
        Result<bool> more = reader.nextElement();
        if (!more) return wrapped(more.error());
        if (!*more) return {};
        if (Error e = each()) return e;
    }
}

Result<FolderChunk> readChunk(json::Reader& reader) {
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size;
    Error e = json_members::readObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "sha256") {
            Result<std::string> value = digest(reader, name);
            if (!value) return value.error();
            sha256 = *value;
            return true;
        }
        if (name != "size") return false;
        Result<std::uint64_t> value = json_members::readUnsigned(reader, name);
        if (!value) return value.error();
        size = *value;
        return true;
    });
    if (e) return wrapped(e);
    if (!sha256 || !size) return indexError("has a chunk without \"sha256\" or \"size\"");
    if (*size == 0 || *size > 0xFFFFFFFFu) return indexError("has a chunk of " + std::to_string(*size) + " bytes");
    return FolderChunk{*sha256, std::uint32_t(*size)};
}

Result<FolderFile> readFile(json::Reader& reader) {
    FolderFile file;
    bool hasPath = false, hasSize = false, hasDigest = false, hasChunks = false;
    Error e = json_members::readObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "path") {
            Result<std::string> value = json_members::readText(reader, name);
            if (!value) return value.error();
            file.path = *value;
            hasPath = true;
        } else if (name == "size") {
            Result<std::uint64_t> value = json_members::readUnsigned(reader, name);
            if (!value) return value.error();
            file.size = *value;
            hasSize = true;
        } else if (name == "sha256") {
            Result<std::string> value = digest(reader, name);
            if (!value) return value.error();
            file.sha256 = *value;
            hasDigest = true;
        } else if (name == "chunks") {
            if (Error failed = readArray(reader, name, [&]() -> Error {
                    Result<FolderChunk> chunk = readChunk(reader);
                    if (!chunk) return chunk.error();
                    file.chunks.push_back(*chunk);
                    return {};
                })) {
                return failed;
            }
            hasChunks = true;
        } else {
            return false;
        }
        return true;
    });
    if (e) return wrapped(e);
    if (!hasPath || !hasSize || !hasDigest || !hasChunks) return indexError("has a file without \"path\", \"size\", \"sha256\" or \"chunks\"");
    if (Error bad = checkFolderPath(file.path)) return bad;
    if (file.size > kMaxFileSize) return indexError("gives " + file.path + " a size out of range");
    std::uint64_t total = 0;
    for (const FolderChunk& chunk : file.chunks) total += chunk.size;
    if (total != file.size) {
        return indexError("chunks of " + file.path + " add up to " + std::to_string(total) + " bytes, not its " +
                          std::to_string(file.size));
    }
    return file;
}

}  // namespace

Result<FolderIndex> decodeFolderIndex(std::string_view bytes) {
    json::Reader reader(bytes);
    FolderIndex index;
    std::optional<std::uint64_t> format;
    Error e = json_members::readWholeObject(reader, [&](const std::string& name) -> Result<bool> {
        if (name == "format") {
            Result<std::uint64_t> value = json_members::readUnsigned(reader, name);
            if (!value) return value.error();
            format = *value;
        } else if (name == "game" || name == "version") {
            Result<std::string> value = json_members::readText(reader, name);
            if (!value) return value.error();
            (name == "game" ? index.game : index.version) = *value;
        } else if (name == "chunking") {
            if (Error failed = json_members::readObject(reader, [&](const std::string& member) -> Result<bool> {
                    if (member != "max") return false;
                    Result<std::uint64_t> value = json_members::readUnsigned(reader, member);
                    if (!value) return value.error();
                    if (*value == 0 || *value > (std::uint64_t(64) << 20)) return indexError("\"max\" is out of range");
                    index.maxChunk = std::uint32_t(*value);
                    return true;
                })) {
                return failed;
            }
        } else if (name == "files") {
            if (Error failed = readArray(reader, name, [&]() -> Error {
                    Result<FolderFile> file = readFile(reader);
                    if (!file) return file.error();
                    index.files.push_back(std::move(file).value());
                    return {};
                })) {
                return failed;
            }
        } else if (name == "patches") {
            if (Error failed = readArray(reader, name, [&]() -> Error {
                    FolderPatch patch;
                    Error bad = json_members::readObject(reader, [&](const std::string& member) -> Result<bool> {
                        if (member == "from" || member == "to") {
                            Result<std::string> value = digest(reader, member);
                            if (!value) return value.error();
                            (member == "from" ? patch.from : patch.to) = *value;
                            return true;
                        }
                        if (member != "size") return false;
                        Result<std::uint64_t> value = json_members::readUnsigned(reader, member);
                        if (!value) return value.error();
                        patch.size = *value;
                        return true;
                    });
                    if (bad) return bad;
                    if (patch.from.empty() || patch.to.empty() || patch.size == 0) return indexError("has an incomplete patch");
                    index.patches.push_back(patch);
                    return {};
                })) {
                return failed;
            }
        } else {
            return false;
        }
        return true;
    });
    if (e) return wrapped(e);
    if (format != kFormat) return indexError("is not of format 1");
    if (index.version.empty()) return indexError("has no \"version\"");
    if (index.maxChunk == 0) return indexError("has no \"chunking\" \"max\"");
    std::set<std::string> folded, folders;
    for (std::size_t i = 0; i < index.files.size(); ++i) {
        const FolderFile& file = index.files[i];
        if (i > 0 && !(index.files[i - 1].path < file.path)) return indexError("files are not sorted by path: " + file.path);
        for (const FolderChunk& chunk : file.chunks) {
            if (chunk.size > index.maxChunk) return indexError("has a chunk of " + file.path + " above \"max\"");
        }
        const std::string key = foldedPathKey(file.path);
        if (!folded.insert(key).second) {
            return Error("index path refused (the same as another without regard to case): " + file.path)
                .withKind(ErrorKind::invalidInput);
        }
        for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
            folders.insert(key.substr(0, slash));
        }
    }
    for (const std::string& key : folders) {
        if (folded.count(key) != 0) return Error("index path refused (a file and a folder at once): " + key).withKind(ErrorKind::invalidInput);
    }
    return index;
}

}  // namespace tov::gamekit
