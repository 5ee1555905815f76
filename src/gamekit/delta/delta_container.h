#pragma once
// The release delta file: for each of the two executables, a patch that rebuilds the new release's
// file from the previous release's, or "unchanged". All numbers little-endian:
//
//   magic "TOVDELTA", format version (u32, 1), entry count (u32, 2)
//   per entry, Tovellark.exe first, then TovellarkLauncher.exe:
//     name length (u16), name, kind (u8: 0 unchanged, 1 Zstandard patch),
//     previous size (u64), previous SHA-256 (32 bytes), new size (u64), new SHA-256 (32 bytes),
//     patch length (u64; 0 for "unchanged")
//   the patches, in the entries' order, up to the end of the file
//
// A Zstandard patch is one frame made with the previous file as its prefix (zstd --patch-from),
// with the content size and the content checksum in the frame. A rewritten patch (kind 2) is made
// for executables: its frame's prefix is not the previous file but its prediction, the previous
// file with its references rewritten as the region map says (gamekit/delta/reference_rewrite.h).
// Its patch starts with what the prediction needs:
//     rewrite version (u8), SHA-256 of the predicted bytes that the rewrite may change (32 bytes),
//     map length (u32), the region map, then the frame
// A kit older than kind 2 refuses the delta for its unknown kind, and one that does not know the
// rewrite version refuses it for that: either way the launcher fetches the archive instead.
//
// The delta's bytes come from the network. Its parser is only ever run on a file whose size and
// SHA-256 already matched the signed manifest: the caller checks them first. Even so, the parser
// trusts nothing it reads: every length is checked against the bytes that are there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {

inline constexpr std::string_view kDeltaMagic = "TOVDELTA";
inline constexpr std::uint32_t kDeltaFormatVersion = 1;
inline constexpr std::string_view kDeltaFileSuffix = ".delta";

enum class DeltaKind : std::uint8_t {
    Unchanged = 0,   // the new file is the previous one, byte for byte
    ZstdPatch = 1,   // a Zstandard frame over the previous file as prefix
    RewrittenZstdPatch = 2,  // a region map, then a Zstandard frame over the previous file's prediction
};

// The start of a rewritten patch, before its map and frame.
inline constexpr std::size_t kRewriteHeadSize = 1 + kSha256Bytes + 4;

struct DeltaEntry {
    std::string name;                 // Tovellark.exe or TovellarkLauncher.exe
    DeltaKind kind = DeltaKind::Unchanged;
    std::uint64_t oldSize = 0;
    Sha256Digest oldSha256{};
    std::uint64_t newSize = 0;
    Sha256Digest newSha256{};
    std::uint64_t patchOffset = 0;    // where the patch starts in the delta file (set by the parser)
    std::uint64_t patchSize = 0;
    // Set by the parser: where the Zstandard frame is (the whole patch but for a rewritten one's
    // head and map), and for a rewritten patch its rewrite version, map and predicted SHA-256.
    std::uint64_t frameOffset = 0;
    std::uint64_t frameSize = 0;
    std::uint8_t rewriteVersion = 0;
    Sha256Digest predictedSha256{};
    std::uint64_t mapOffset = 0;
    std::uint64_t mapSize = 0;
};

struct DeltaContainer {
    std::vector<DeltaEntry> entries;  // exactly the two executables, game first
};

// The entries of a whole delta file. Refused with the reason: another magic or format version,
// other entries than the two executables in their order, an unknown kind or rewrite version, a
// rewritten patch whose head or map runs past its patch, an "unchanged" entry
// whose two files differ, a size above the launcher's limit, or patch lengths that do not add up
// to the bytes after the header.
Result<DeltaContainer> parseDeltaContainer(std::string_view bytes);

// The header for `entries` (their patchOffset is not written); the patches follow it in order.
std::string encodeDeltaHeader(const std::vector<DeltaEntry>& entries);

// The head of a rewritten patch: the rewrite version this kit makes, the SHA-256 of the predicted
// bytes and the map; the frame follows it.
std::string encodeRewriteHead(const Sha256Digest& predicted, std::string_view map);

}  // namespace tov::gamekit
