/*
 * Decodes the JSON release index into a ReleaseIndex, checks it, and encodes one back to the same
 * JSON. One json::Reader is passed through every helper, and each helper consumes exactly the
 * value it reads. readObject and readArray do the walking and hand each member or element to a
 * lambda, which fills std::optional fields. Once the whole text is read, decodeReleaseIndex checks
 * for trailing text, then for missing members, then runs checkReleaseIndex. That last check also
 * holds indexes built in memory to the same rules.
 */
#include "base/release_index.h"

#include <set>
#include <unordered_set>

#include "base/hex_digit.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/release_path_rules.h"

namespace tov {
namespace {

// Indexed by a 4-bit nibble, so digestHex always writes lower-case.
constexpr char kHexDigits[] = "0123456789abcdef";

Error indexError(const std::string& text) { return Error("release index " + text); }

// Keeps the reader's error as the cause, so callers can still tell a syntax failure from a broken
// index rule.
Error notJson(const Error& e) { return Error::wrapping("release index is not JSON: " + e.text(), e); }

// Adds quotes only and escapes nothing; used for member names in error texts.
std::string quotedName(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The object an error text names, followed by a space; nothing for the index itself.
std::string subject(const std::string& where) { return where.empty() ? where : where + " "; }

// Walks the object that `reader` stands before; `onMember` reads the value of a member it knows
// and returns true, or false to have it passed over. A known member given twice is refused: a
// bound text has one meaning only. `where` names the object in error texts.
template <class OnMember>
Error readObject(json::Reader& reader, const std::string& where, OnMember&& onMember) {
    Result<json::Kind> kind = reader.peekKind();
    if (!kind) return notJson(kind.error());
    if (*kind != json::Kind::Object) return indexError(subject(where) + "is not an object");
    if (Error e = reader.beginObject()) return notJson(e);
    std::set<std::string> known;
    // `name` is reused for every member, and nextMember overwrites it each time.
    for (std::string name;;) {
        Result<bool> more = reader.nextMember(name);
        if (!more) return notJson(more.error());
        // The closing brace is already consumed here, so the reader stands just after the object.
        if (!*more) return {};
        // When onMember returns true it must have consumed the value itself; on false the value is
        // still unread and skipValue consumes it.
        Result<bool> read = onMember(name);
        if (!read) return read.error();
        // Only known members are checked for duplicates; an unknown member given twice is skipped
        // both times.
        if (!*read) {
            if (Error e = reader.skipValue()) return notJson(e);
        } else if (!known.insert(name).second) {
            return indexError(subject(where) + "has " + quotedName(name) + " twice");
        }
    }
}

// Walks the array that `reader` stands before, calling `onElement` before each element.
template <class OnElement>
Error readArray(json::Reader& reader, const std::string& where, OnElement&& onElement) {
    Result<json::Kind> kind = reader.peekKind();
    if (!kind) return notJson(kind.error());
    if (*kind != json::Kind::Array) return indexError(where + " is not an array");
    if (Error e = reader.beginArray()) return notJson(e);
    for (;;) {
        Result<bool> more = reader.nextElement();
        if (!more) return notJson(more.error());
        if (!*more) return {};
        // onElement must read exactly one element, or the next nextElement call finds the reader
        // in the wrong place.
        if (Error e = onElement()) return e;
    }
}

Result<std::string> readText(json::Reader& reader, const std::string& where) {
    Result<json::Kind> kind = reader.peekKind();
    if (!kind) return notJson(kind.error());
    if (*kind != json::Kind::String) return indexError(where + " is not a string");
    Result<std::string> text = reader.readString();
    if (!text) return notJson(text.error());
    return text;
}

// A whole number in decimal digits, at most `limit`.
Result<std::uint64_t> readNumber(json::Reader& reader, const std::string& where, std::uint64_t limit) {
    Result<json::Kind> kind = reader.peekKind();
    if (!kind) return notJson(kind.error());
    if (*kind != json::Kind::Number) return indexError(where + " is not a number");
    Result<std::string_view> literal = reader.readNumber();
    if (!literal) return notJson(literal.error());
    std::uint64_t value = 0;
    for (const char c : *literal) {
        if (c < '0' || c > '9') return indexError(where + " is not a whole number: " + std::string(*literal));
        // Refuses the digit when value * 10 + digit would exceed `limit`, and tests this without
        // overflowing. With limit 100: value 10 and digit 1 give (100 - 1) / 10 = 9 < 10, refused
        // (101); value 10 and digit 0 give 100 / 10 = 10, accepted (100).
        if (value > (limit - std::uint64_t(c - '0')) / 10) return indexError(where + " is out of range: " + std::string(*literal));
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

Result<IndexDigest> readDigest(json::Reader& reader, const std::string& where) {
    Result<std::string> text = readText(reader, where);
    if (!text) return text.error();
    // digestFromHex accepts upper- and lower-case digits, so a digest's case does not survive a
    // round trip.
    std::optional<IndexDigest> digest = digestFromHex(*text);
    if (!digest) return indexError(where + " is not 64 hexadecimal digits: " + *text);
    return *digest;
}

// Turns an absent optional into a "has no" error, so each reader can list its required members in
// a fixed order.
template <class T>
Error need(const std::optional<T>& value, const std::string& where, std::string_view name) {
    if (!value) return indexError(where + " has no " + quotedName(name));
    return {};
}

// Reads the three chunking sizes. Each is bounded by kMaxChunkMaximum here; how they relate to
// each other is left to checkChunkingParameters in checkReleaseIndex.
Result<ChunkingParameters> readChunking(json::Reader& reader) {
    std::optional<std::uint64_t> minimum, average, maximum;
    const std::string where = "\"chunking\"";
    Error e = readObject(reader, where, [&](const std::string& name) -> Result<bool> {
        // Picks the optional that the member fills; a null target means the member is unknown and
        // is skipped.
        std::optional<std::uint64_t>* target = name == "min" ? &minimum : name == "average" ? &average : name == "max" ? &maximum : nullptr;
        if (target == nullptr) return false;
        Result<std::uint64_t> value = readNumber(reader, where + "'s " + quotedName(name), kMaxChunkMaximum);
        if (!value) return value.error();
        *target = *value;
        return true;
    });
    if (e) return e;
    if (Error missing = need(minimum, where, "min")) return missing;
    if (Error missing = need(average, where, "average")) return missing;
    if (Error missing = need(maximum, where, "max")) return missing;
    // The narrowing relies on readNumber having bounded every value by kMaxChunkMaximum.
    return ChunkingParameters{std::uint32_t(*minimum), std::uint32_t(*average), std::uint32_t(*maximum)};
}

// Only the upper bound is checked here. Zero sizes and sizes above the index's own
// chunking.maximum are refused later in checkFile, since "chunking" may come after "files" in the
// text.
Result<IndexedChunk> readChunk(json::Reader& reader, const std::string& where) {
    std::optional<IndexDigest> sha256;
    std::optional<std::uint64_t> size;
    Error e = readObject(reader, where, [&](const std::string& name) -> Result<bool> {
        if (name == "sha256") {
            Result<IndexDigest> digest = readDigest(reader, where + "'s \"sha256\"");
            if (!digest) return digest.error();
            sha256 = *digest;
            return true;
        }
        if (name != "size") return false;
        Result<std::uint64_t> value = readNumber(reader, where + "'s \"size\"", kMaxChunkMaximum);
        if (!value) return value.error();
        size = *value;
        return true;
    });
    if (e) return e;
    if (Error missing = need(sha256, where, "sha256")) return missing;
    if (Error missing = need(size, where, "size")) return missing;
    return IndexedChunk{*sha256, std::uint32_t(*size)};
}

// `number` is zero-based, while error texts count from 1 ("file 1" is the first).
Result<IndexedFile> readFile(json::Reader& reader, std::size_t number) {
    const std::string where = "file " + std::to_string(number + 1);
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
    std::optional<IndexDigest> sha256;
    std::optional<std::vector<IndexedChunk>> chunks;
    Error e = readObject(reader, where, [&](const std::string& name) -> Result<bool> {
        if (name == "path") {
            Result<std::string> text = readText(reader, where + "'s \"path\"");
            if (!text) return text.error();
            path = std::move(text).value();
        } else if (name == "size") {
            Result<std::uint64_t> value = readNumber(reader, where + "'s \"size\"", kMaxIndexedFileSize);
            if (!value) return value.error();
            size = *value;
        } else if (name == "sha256") {
            Result<IndexDigest> digest = readDigest(reader, where + "'s \"sha256\"");
            if (!digest) return digest.error();
            sha256 = *digest;
        } else if (name == "chunks") {
            // Emplaced before the array is read, so an empty "chunks" array still counts as
            // present, as it should for an empty file.
            chunks.emplace();
            Error failed = readArray(reader, where + "'s \"chunks\"", [&]() -> Error {
                // The chunk number in error texts is the count read so far plus one.
                Result<IndexedChunk> chunk = readChunk(reader, where + "'s chunk " + std::to_string(chunks->size() + 1));
                if (!chunk) return chunk.error();
                chunks->push_back(*chunk);
                return {};
            });
            if (failed) return failed;
        } else {
            return false;
        }
        return true;
    });
    if (e) return e;
    if (Error missing = need(path, where, "path")) return missing;
    if (Error missing = need(size, where, "size")) return missing;
    if (Error missing = need(sha256, where, "sha256")) return missing;
    if (Error missing = need(chunks, where, "chunks")) return missing;
    return IndexedFile{std::move(*path), *size, *sha256, std::move(*chunks)};
}

Result<ChunkPatch> readPatch(json::Reader& reader, std::size_t number) {
    const std::string where = "patch " + std::to_string(number + 1);
    std::optional<IndexDigest> from, to;
    std::optional<std::uint64_t> size;
    Error e = readObject(reader, where, [&](const std::string& name) -> Result<bool> {
        if (name == "from" || name == "to") {
            Result<IndexDigest> digest = readDigest(reader, where + "'s " + quotedName(name));
            if (!digest) return digest.error();
            (name == "from" ? from : to) = *digest;
            return true;
        }
        if (name != "size") return false;
        Result<std::uint64_t> value = readNumber(reader, where + "'s \"size\"", kMaxIndexedFileSize);
        if (!value) return value.error();
        size = *value;
        return true;
    });
    if (e) return e;
    if (Error missing = need(from, where, "from")) return missing;
    if (Error missing = need(to, where, "to")) return missing;
    if (Error missing = need(size, where, "size")) return missing;
    return ChunkPatch{*from, *to, *size};
}

// ASCII only; every byte of a multi-byte UTF-8 character fails this test.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' ||
           c == '-';
}

// Examples: "1.1.0" passes; ".hidden", "" and a 65-byte name fail the first test; "a b" fails the
// character test.
Error checkName(std::string_view name, std::string_view member) {
    if (name.empty() || name.size() > kMaxIndexNameBytes || name.front() == '.') {
        return indexError(quotedName(member) + " must be 1 to " + std::to_string(kMaxIndexNameBytes) +
                          " bytes, not beginning with a dot: " + std::string(name));
    }
    for (const char c : name) {
        if (!isNameCharacter(c)) return indexError(quotedName(member) + " may hold letters, digits and . _ + - only: " + std::string(name));
    }
    return {};
}

// Checks one file's path, size and chunk sizes. It is run for indexes built in memory too, so the
// size bound is repeated here and not only in readNumber.
Error checkFile(const IndexedFile& file, const ChunkingParameters& chunking) {
    if (Error e = checkReleasePath(file.path)) return Error::wrapping("release index refused: " + e.text(), e);
    if (file.size > kMaxIndexedFileSize) return indexError("file " + file.path + " is larger than 2^53 bytes");
    std::uint64_t total = 0;
    // The total is summed and compared with the file's size. Chunks of 65536, 65536 and 1000 bytes
    // need a file size of 132072; a file with no chunks must have size 0.
    for (const IndexedChunk& chunk : file.chunks) {
        if (chunk.size == 0 || chunk.size > chunking.maximum) {
            return indexError("file " + file.path + " has a chunk of " + std::to_string(chunk.size) + " bytes, outside 1.." +
                              std::to_string(chunking.maximum));
        }
        total += chunk.size;
    }
    if (total != file.size) {
        return indexError("file " + file.path + " has chunks of " + std::to_string(total) + " bytes in all, not its size " +
                          std::to_string(file.size));
    }
    return {};
}

// Packs the digest's leading bytes into a size_t, most significant first. SHA-256 output is evenly
// spread, so those bytes are enough to hash on.
struct DigestHash {
    std::size_t operator()(const IndexDigest& d) const {
        std::size_t h = 0;
        for (std::size_t i = 0; i < sizeof(std::size_t); ++i) h = (h << 8) | d[i];
        return h;
    }
};

}  // namespace

std::string digestHex(const IndexDigest& digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 0xF]);
    }
    return text;
}

// Reads exactly 64 hex digits into 32 bytes. Any other length, or any byte hexDigitValue rejects
// with a negative value, gives nullopt.
std::optional<IndexDigest> digestFromHex(std::string_view text) {
    IndexDigest digest{};
    if (text.size() != digest.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hexDigitValue(text[2 * i]), low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = std::uint8_t(high << 4 | low);
    }
    return digest;
}

// Names and chunking come first, then each file in order. The path-set check and the patch checks
// come last, since they need every file.
Error checkReleaseIndex(const ReleaseIndex& index) {
    if (Error e = checkName(index.game, "game")) return e;
    if (Error e = checkName(index.version, "version")) return e;
    if (Error e = checkChunkingParameters(index.chunking)) return Error::wrapping("release index " + e.text(), e);
    // Views into index.files, valid only while `index` is alive and unchanged.
    std::vector<std::string_view> paths;
    paths.reserve(index.files.size());
    for (const IndexedFile& file : index.files) {
        if (!paths.empty()) {
            // Each path is compared only with the one before it: equal paths are duplicates and a
            // smaller one is out of order. Together these prove the whole list is strictly
            // ascending, using std::string's byte order.
            if (file.path == paths.back()) return indexError("lists " + file.path + " twice");
            if (file.path < paths.back()) return indexError("is not sorted by path: " + file.path + " follows " + std::string(paths.back()));
        }
        if (Error e = checkFile(file, index.chunking)) return e;
        paths.push_back(file.path);
    }
    if (Error e = checkReleasePathSet(paths)) return Error::wrapping("release index refused: " + e.text(), e);
    // Without patches there is no need to build the digest set.
    if (index.patches.empty()) return {};
    std::unordered_set<IndexDigest, DigestHash> chunks;
    for (const IndexedFile& file : index.files) {
        for (const IndexedChunk& chunk : file.chunks) chunks.insert(chunk.sha256);
    }
    std::set<std::pair<IndexDigest, IndexDigest>> pairs;
    for (const ChunkPatch& patch : index.patches) {
        const std::string name = digestHex(patch.to) + " from " + digestHex(patch.from);
        // Only `to` must be a chunk of this index; `from` belongs to an earlier release and cannot
        // be checked here.
        if (chunks.count(patch.to) == 0) return indexError("has a patch to a chunk it does not list: " + name);
        if (patch.from == patch.to) return indexError("has a patch of a chunk to itself: " + name);
        if (patch.size == 0 || patch.size > kMaxIndexedFileSize) return indexError("has a patch of size 0 or above 2^53: " + name);
        // Keyed by (to, from), so the same target may have patches from several different sources.
        if (!pairs.insert({patch.to, patch.from}).second) return indexError("lists the patch " + name + " twice");
    }
    return {};
}

Result<ReleaseIndex> decodeReleaseIndex(std::string_view bytes) {
    // The size limit is tested before any parsing.
    if (bytes.size() > kMaxReleaseIndexBytes) return indexError("is larger than " + std::to_string(kMaxReleaseIndexBytes) + " bytes");
    json::Reader reader(bytes);
    ReleaseIndex index;
    std::optional<std::uint64_t> format;
    std::optional<std::string> game, version;
    std::optional<ChunkingParameters> chunking;
    // An empty files vector looks the same as an absent member, so presence is tracked separately.
    // "patches" is optional and has no flag.
    bool hasFiles = false;
    Error e = readObject(reader, "", [&](const std::string& name) -> Result<bool> {
        if (name == "format") {
            Result<std::uint64_t> value = readNumber(reader, "\"format\"", UINT32_MAX);
            if (!value) return value.error();
            format = *value;
        } else if (name == "game" || name == "version") {
            Result<std::string> text = readText(reader, quotedName(name));
            if (!text) return text.error();
            (name == "game" ? game : version) = std::move(text).value();
        } else if (name == "chunking") {
            Result<ChunkingParameters> value = readChunking(reader);
            if (!value) return value.error();
            chunking = *value;
        } else if (name == "files") {
            hasFiles = true;
            Error failed = readArray(reader, "\"files\"", [&]() -> Error {
                Result<IndexedFile> file = readFile(reader, index.files.size());
                if (!file) return file.error();
                index.files.push_back(std::move(file).value());
                return {};
            });
            if (failed) return failed;
        } else if (name == "patches") {
            Error failed = readArray(reader, "\"patches\"", [&]() -> Error {
                Result<ChunkPatch> patch = readPatch(reader, index.patches.size());
                if (!patch) return patch.error();
                index.patches.push_back(*patch);
                return {};
            });
            if (failed) return failed;
        } else {
            return false;
        }
        return true;
    });
    if (e) return e;
    // Run after the object closes, so trailing text is refused before any missing member is
    // reported.
    if (Error finished = reader.finish()) return notJson(finished);
    // Missing members are reported in this fixed order, whatever their order in the text.
    if (!format) return indexError("has no \"format\"");
    if (*format != kReleaseIndexFormat) return indexError("has format " + std::to_string(*format) + ", which this kit does not read");
    if (!game) return indexError("has no \"game\"");
    if (!version) return indexError("has no \"version\"");
    if (!chunking) return indexError("has no \"chunking\"");
    if (!hasFiles) return indexError("has no \"files\"");
    index.game = std::move(*game);
    index.version = std::move(*version);
    index.chunking = *chunking;
    // The index is checked only after all of its parts are filled in.
    if (Error invalid = checkReleaseIndex(index)) return invalid;
    return index;
}

// Every member is written in the order decodeReleaseIndex's checks expect. Digests are lower-case
// hex and numbers use plain decimal, which readNumber reads back exactly.
std::string encodeReleaseIndex(const ReleaseIndex& index) {
    std::string out = "{\"format\":" + std::to_string(kReleaseIndexFormat) + ",\"game\":";
    json::appendQuoted(out, index.game);
    out += ",\"version\":";
    json::appendQuoted(out, index.version);
    out += ",\"chunking\":{\"min\":" + std::to_string(index.chunking.minimum) + ",\"average\":" +
           std::to_string(index.chunking.average) + ",\"max\":" + std::to_string(index.chunking.maximum) + "},\n\"files\":[";
    for (std::size_t i = 0; i < index.files.size(); ++i) {
        const IndexedFile& file = index.files[i];
        out += i == 0 ? "\n{\"path\":" : ",\n{\"path\":";
        json::appendQuoted(out, file.path);
        out += ",\"size\":" + std::to_string(file.size) + ",\"sha256\":\"" + digestHex(file.sha256) + "\",\"chunks\":[";
        for (std::size_t c = 0; c < file.chunks.size(); ++c) {
            if (c != 0) out += ',';
            out += "{\"sha256\":\"" + digestHex(file.chunks[c].sha256) + "\",\"size\":" + std::to_string(file.chunks[c].size) + "}";
        }
        out += "]}";
    }
    out += "\n]";
    // Patches are left out when there are none, which decodes back to the same empty vector.
    if (!index.patches.empty()) {
        out += ",\n\"patches\":[";
        for (std::size_t i = 0; i < index.patches.size(); ++i) {
            const ChunkPatch& patch = index.patches[i];
            out += i == 0 ? "\n" : ",\n";
            out += "{\"from\":\"" + digestHex(patch.from) + "\",\"to\":\"" + digestHex(patch.to) + "\",\"size\":" +
                   std::to_string(patch.size) + "}";
        }
        out += "\n]";
    }
    out += "}\n";
    return out;
}

}  // namespace tov
