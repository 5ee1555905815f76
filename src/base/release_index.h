#pragma once
// The index of a game folder release: every file's path, size, SHA-256 and chunks, written by the
// packer as `<game>-<version>.index.json`, bound by the signed manifest through its SHA-256, kept
// in the game folder as `tovellark-index.json`, and read by the kit and the launcher:
//
//   {"format": 1, "game": "tovellark", "version": "1.1.0",
//    "chunking": {"min": 16384, "average": 65536, "max": 262144},
//    "files": [{"path": "Binaries/Win64/Engine.dll", "size": 123456, "sha256": "<64 hex>",
//               "chunks": [{"sha256": "<64 hex>", "size": 65536}, ...]}, ...],
//    "patches": [{"from": "<64 hex>", "to": "<64 hex>", "size": 2143}]}
//
// Digests are kept as 32 bytes, not text, so that the index of a large game stays small in memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/chunking_parameters.h"
#include "base/error.h"
#include "base/result.h"

namespace tov {

inline constexpr std::uint32_t kReleaseIndexFormat = 1;
inline constexpr std::size_t kMaxReleaseIndexBytes = 64 * 1024 * 1024;
// 2^53: exact in any JSON reader, far above any file.
inline constexpr std::uint64_t kMaxIndexedFileSize = std::uint64_t(1) << 53;
// A game's id and version become part of the index's file name: letters, digits, ". _ + -".
inline constexpr std::size_t kMaxIndexNameBytes = 64;

// A SHA-256 (the same type as the kit's Sha256Digest).
using IndexDigest = std::array<std::uint8_t, 32>;

struct IndexedChunk {
    IndexDigest sha256{};     // of the chunk's uncompressed bytes: its name in the chunk store
    std::uint32_t size = 0;   // uncompressed, 1..chunking.maximum
    bool operator==(const IndexedChunk&) const = default;
};

struct IndexedFile {
    std::string path;         // relative, '/'-separated; passes checkReleasePath
    std::uint64_t size = 0;
    IndexDigest sha256{};     // of the whole file
    std::vector<IndexedChunk> chunks;  // in file order; their sizes add up to `size`
    bool operator==(const IndexedFile&) const = default;
};

// A chunk of this release (`to`) that may also be fetched as a zstd patch of `from`, a chunk of an
// earlier release, `size` bytes long.
struct ChunkPatch {
    IndexDigest from{};
    IndexDigest to{};
    std::uint64_t size = 0;
    bool operator==(const ChunkPatch&) const = default;
};

struct ReleaseIndex {
    std::string game;
    std::string version;
    ChunkingParameters chunking;
    std::vector<IndexedFile> files;    // sorted by path, byte order
    std::vector<ChunkPatch> patches;
    bool operator==(const ReleaseIndex&) const = default;
};

// Decodes and checks an index (checkReleaseIndex). Members it does not know are passed over; a
// known member twice or of the wrong kind, a missing one and every broken rule are refused, each
// with its own text beginning "release index ".
Result<ReleaseIndex> decodeReleaseIndex(std::string_view bytes);

// Everything an index must hold true, for one built in memory as for one decoded: the format's
// names and numbers, the chunk sizes, paths by the path rules, sorted and unique, chunks that add
// up to their file and none larger than chunking.maximum, patches to chunks of this index.
Error checkReleaseIndex(const ReleaseIndex& index);

// The index as the packer writes it: compact JSON, one file per line, members in the order above,
// ending with a line end. decodeReleaseIndex(encodeReleaseIndex(i)) == i for every checked index.
std::string encodeReleaseIndex(const ReleaseIndex& index);

// The digest as 64 lower-case hexadecimal digits, and back (either case is read).
std::string digestHex(const IndexDigest& digest);
std::optional<IndexDigest> digestFromHex(std::string_view text);

}  // namespace tov
