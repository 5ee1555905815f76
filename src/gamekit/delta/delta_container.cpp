/*
 * Reads and writes release deltas: a magic, a format version, an entry count, one record per
 * executable in a fixed order, then the patches back to back. parseDeltaContainer reads the
 * records through a bounds-checked little-endian reader and gives each patch its offset in the
 * file. For a rewritten patch it also splits off the rewrite head and its map, so that frameOffset
 * and frameSize cover only the frame. encodeDeltaHeader and encodeRewriteHead write the same
 * fields in the same order.
 */
#include "gamekit/delta/delta_container.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/release_names.h"
#include "gamekit/delta/reference_rewrite.h"

namespace tov::gamekit {
namespace {

constexpr std::uint32_t kEntryCount = 2;
// A delta must hold exactly these two entries, in this order: the game executable first, then the
// launcher.
constexpr std::array<std::string_view, kEntryCount> kEntryNames = {kGameExecutableName, kLauncherExecutableName};

Error refused(const std::string& why) { return Error("delta file refused: " + why); }

// Reads little-endian fields off the front of the bytes; every read checks what is left.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    // Assembles sizeof(T) bytes least significant first; for a uint16_t the bytes 0x34 0x12 give
    // 0x1234. On a short input it returns false and consumes nothing.
    template <class T>
    bool number(T& value) {
        if (bytes_.size() < sizeof(T)) return false;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t(std::uint8_t(bytes_[i])) << (8 * i);
        value = T(v);
        bytes_.remove_prefix(sizeof(T));
        return true;
    }

    bool text(std::size_t size, std::string_view& value) {
        if (bytes_.size() < size) return false;
        value = bytes_.substr(0, size);
        bytes_.remove_prefix(size);
        return true;
    }

    // Copies exactly value.size() bytes, and only after text has confirmed they are present.
    bool digest(Sha256Digest& value) {
        std::string_view raw;
        if (!text(value.size(), raw)) return false;
        std::memcpy(value.data(), raw.data(), value.size());
        return true;
    }

    std::uint64_t remaining() const { return bytes_.size(); }

private:
    std::string_view bytes_;
};

// Appends the low `bytes` bytes of value, least significant first, matching FieldReader::number;
// any higher bytes are dropped.
void put(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
}

Result<DeltaEntry> readEntry(FieldReader& reader, std::string_view expectedName) {
    const std::string cut = "the header is cut short";
    DeltaEntry entry;
    std::uint16_t nameSize = 0;
    std::string_view name;
    // The name length comes first, so the name's bytes are taken only when that many remain.
    if (!reader.number(nameSize) || !reader.text(nameSize, name)) return refused(cut);
    // The error message quotes at most 64 bytes of the name that was found.
    if (name != expectedName) {
        return refused("expected an entry for " + std::string(expectedName) + ", found one named \"" +
                       std::string(name.substr(0, 64)) + "\"");
    }
    entry.name = std::string(name);
    std::uint8_t kind = 0;
    if (!reader.number(kind) || !reader.number(entry.oldSize) || !reader.digest(entry.oldSha256) ||
        !reader.number(entry.newSize) || !reader.digest(entry.newSha256) || !reader.number(entry.patchSize)) {
        return refused(cut);
    }
    // A byte above the last known kind is refused before it is cast to DeltaKind.
    if (kind > std::uint8_t(DeltaKind::RewrittenZstdPatch)) {
        return refused(entry.name + " has an unknown kind of patch: " + std::to_string(kind));
    }
    entry.kind = DeltaKind(kind);
    if (entry.oldSize > kMaxExecutableSize || entry.newSize > kMaxExecutableSize) {
        return refused(entry.name + " is larger than the launcher installs");
    }
    // An unchanged entry must carry no patch, and its old and new sizes and digests must agree;
    // every other kind needs a patch of at least one byte.
    if (entry.kind == DeltaKind::Unchanged &&
        (entry.patchSize != 0 || entry.oldSize != entry.newSize || entry.oldSha256 != entry.newSha256)) {
        return refused(entry.name + " is marked unchanged, but its two files or its patch say otherwise");
    }
    if (entry.kind != DeltaKind::Unchanged && entry.patchSize == 0) return refused(entry.name + " has an empty patch");
    return entry;
}

// The head of a rewritten patch, whose bytes are known to be in the file.
Error readRewriteHead(std::string_view patch, DeltaEntry& entry) {
    FieldReader reader(patch);
    std::uint32_t mapSize = 0;
    if (!reader.number(entry.rewriteVersion) || !reader.digest(entry.predictedSha256) || !reader.number(mapSize)) {
        return refused("the rewritten patch of " + entry.name + " is cut short");
    }
    if (entry.rewriteVersion != kReferenceRewriteVersion) {
        return refused(entry.name + " is rewritten by version " + std::to_string(entry.rewriteVersion) +
                       " of the rewrite, which this kit does not know");
    }
    // At least one byte must follow the map, so the frame is never empty and the subtraction below
    // cannot wrap.
    if (mapSize >= reader.remaining()) return refused("the map of " + entry.name + " leaves no room for its patch");
    // For example, with patchOffset 100, mapSize 200 and patchSize 1000, the map starts at 100 +
    // kRewriteHeadSize and the frame takes the last 800 - kRewriteHeadSize bytes.
    entry.mapOffset = entry.patchOffset + kRewriteHeadSize;
    entry.mapSize = mapSize;
    entry.frameOffset = entry.mapOffset + mapSize;
    entry.frameSize = entry.patchSize - kRewriteHeadSize - mapSize;
    return {};
}

}  // namespace

Result<DeltaContainer> parseDeltaContainer(std::string_view bytes) {
    FieldReader reader(bytes);
    std::string_view magic;
    // A short file or a different magic both count as "not a release delta".
    if (!reader.text(kDeltaMagic.size(), magic) || magic != kDeltaMagic) return refused("it is not a release delta");
    std::uint32_t version = 0, count = 0;
    if (!reader.number(version) || !reader.number(count)) return refused("the header is cut short");
    if (version != kDeltaFormatVersion) return refused("format version " + std::to_string(version) + " is not known");
    // Any count other than exactly 2 is refused before a single record is read.
    if (count != kEntryCount) return refused("it holds " + std::to_string(count) + " entries instead of 2");

    DeltaContainer container;
    for (const std::string_view name : kEntryNames) {
        Result<DeltaEntry> entry = readEntry(reader, name);
        if (!entry) return entry.error();
        container.entries.push_back(std::move(entry).value());
    }
    // The patches fill the rest of the file exactly; each length is checked before it is added,
    // so no sum can overflow.
    std::uint64_t offset = bytes.size() - reader.remaining();
    // Whatever follows the last record must be the patches and nothing else; `offset` starts just
    // after the records.
    std::uint64_t left = reader.remaining();
    for (DeltaEntry& entry : container.entries) {
        // Because patchSize never exceeds `left`, offset + patchSize stays within bytes.size(), so
        // the substr below lies inside the file.
        if (entry.patchSize > left) return refused("the patch of " + entry.name + " runs past the end of the file");
        entry.patchOffset = offset;
        // By default the frame is the whole patch; a rewritten patch overwrites these values in
        // readRewriteHead.
        entry.frameOffset = offset;
        entry.frameSize = entry.patchSize;
        if (entry.kind == DeltaKind::RewrittenZstdPatch) {
            if (Error e = readRewriteHead(bytes.substr(std::size_t(offset), std::size_t(entry.patchSize)), entry)) return e;
        }
        offset += entry.patchSize;
        left -= entry.patchSize;
    }
    // For example, a 1000-byte file whose records end at 150, with patches of 300 and 500 bytes,
    // leaves 50 and is refused.
    if (left != 0) return refused(std::to_string(left) + " bytes follow the last patch");
    return container;
}

// Writes the record layout that readEntry reads; patchOffset and the map and frame fields are not
// written, because parsing derives them from positions in the file.
std::string encodeDeltaHeader(const std::vector<DeltaEntry>& entries) {
    std::string out(kDeltaMagic);
    put(out, kDeltaFormatVersion, 4);
    // The count is written as given, but parseDeltaContainer accepts only kEntryCount.
    put(out, entries.size(), 4);
    for (const DeltaEntry& entry : entries) {
        put(out, entry.name.size(), 2);
        out += entry.name;
        put(out, std::uint8_t(entry.kind), 1);
        put(out, entry.oldSize, 8);
        out.append(reinterpret_cast<const char*>(entry.oldSha256.data()), entry.oldSha256.size());
        put(out, entry.newSize, 8);
        out.append(reinterpret_cast<const char*>(entry.newSha256.data()), entry.newSha256.size());
        put(out, entry.patchSize, 8);
    }
    return out;
}

// Writes the fields in the order readRewriteHead reads them (version, predicted digest, 4-byte map
// size, map), and the frame must follow to complete the patch.
std::string encodeRewriteHead(const Sha256Digest& predicted, std::string_view map) {
    std::string out;
    put(out, kReferenceRewriteVersion, 1);
    out.append(reinterpret_cast<const char*>(predicted.data()), predicted.size());
    put(out, map.size(), 4);
    out += map;
    return out;
}

}  // namespace tov::gamekit
