/*
 * Reads the manifest's "folder" object into a ReleaseFolder. Members are collected through
 * json_members::readObject: the text members through a pointer to their slot, and "index_size" as
 * an unsigned number. Presence, the size limit and the digest's form are checked before either URL
 * is resolved against the manifest's URL. The resolved chunk store URL must also parse as an HTTP
 * URL with no query and a path ending in '/'.
 */
#include "gamekit/trust/release_folder_member.h"

#include <optional>

#include "base/sha256_text.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/trust/json_members.h"

namespace tov::gamekit {
namespace {

Error folderError(const std::string& text) { return Error("manifest's \"folder\" " + text); }

}  // namespace

Result<ReleaseFolder> readReleaseFolder(json::Reader& reader, std::string_view manifestUrl) {
    Result<json::Kind> kind = reader.peekKind();
    // Only a kind that is known and is not an object is refused here; a failed peek is left to
    // readObject.
    if (kind && *kind != json::Kind::Object) return folderError("is not an object");
    std::optional<std::string> index, indexSha256, chunks;
    std::optional<std::uint64_t> indexSize;
    Error e = json_members::readObject(reader, [&](const std::string& name) -> Result<bool> {
        std::optional<std::string>* text = name == "index"          ? &index
                                           : name == "index_sha256" ? &indexSha256
                                           : name == "chunks"       ? &chunks
                                                                    : nullptr;
        if (text != nullptr) {
            Result<std::string> value = json_members::readText(reader, name);
            if (!value) return value.error();
            *text = std::move(value).value();
            return true;
        }
        // Any other name returns false, and readObject passes that member over.
        if (name != "index_size") return false;
        Result<std::uint64_t> value = json_members::readUnsigned(reader, name);
        if (!value) return value.error();
        indexSize = *value;
        return true;
    });
    if (e) return Error::wrapping("manifest's \"folder\" " + e.text(), e);
    if (!index) return folderError("has no \"index\"");
    if (!indexSize) return folderError("has no \"index_size\"");
    // kMaxFolderIndexBytes is 64 << 20 = 67108864: that size itself is accepted, 67108865 is
    // refused, and so is 0.
    if (*indexSize == 0 || *indexSize > kMaxFolderIndexBytes) {
        return folderError("\"index_size\" is out of range: " + std::to_string(*indexSize));
    }
    if (!indexSha256) return folderError("has no \"index_sha256\"");
    // The digest is stored in the form that lowerSha256Text returns, not as written.
    std::optional<std::string> digest = lowerSha256Text(*indexSha256);
    if (!digest) return folderError("\"index_sha256\" is not 64 hexadecimal digits: " + *indexSha256);
    if (!chunks) return folderError("has no \"chunks\"");
    Result<std::string> indexUrl = resolveUrl(manifestUrl, *index);
    if (!indexUrl) return Error::wrapping("manifest's index URL refused: " + indexUrl.error().text(), indexUrl.error());
    Result<std::string> chunksUrl = resolveUrl(manifestUrl, *chunks);
    if (!chunksUrl) return Error::wrapping("manifest's chunk store URL refused: " + chunksUrl.error().text(), chunksUrl.error());
    // Chunk names are appended to it: a query or a last segment would change what they name.
    Result<HttpUrl> parsed = parseHttpUrl(*chunksUrl);
    if (!parsed || !parsed->query.empty() || parsed->path.empty() || parsed->path.back() != '/') {
        return folderError("\"chunks\" does not name a folder (it must end in '/'): " + *chunksUrl);
    }
    return ReleaseFolder{
        .indexUrl = *indexUrl,
        .indexSize = *indexSize,
        .indexSha256 = *digest,
        .chunksUrl = *chunksUrl,
    };
}

}  // namespace tov::gamekit
