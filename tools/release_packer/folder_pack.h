#pragma once
// A release of a whole game folder: its index (base/release_index.h), its chunks in the chunk
// store, its first ZIP (every file and tovellark-index.json at the root) and the manifest, whose
// "archive" is that ZIP and whose "folder" member binds the index:
//
//   "folder": {"index": "tovellark-1.1.0.index.json", "index_size": 1234, "index_sha256": "…",
//              "chunks": "chunks/"}
//
// With a previous release's index, a chunk of this release that takes the place of another (the
// chunk at the same offset of the same file in the previous release) is also stored as a zstd
// patch of it where that is smaller than the chunk, and listed in the index's "patches".

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "release_packer/chunk_store_writer.h"
#include "release_packer/release_pack.h"

namespace tov::packer {

// The index's "game" when none is given.
inline constexpr char kDefaultIndexGameName[] = "tovellark";

struct FolderPackRequest {
    std::string folder;          // the game folder; Tovellark.exe and TovellarkLauncher.exe at its root
    std::vector<std::string> excludes;  // glob patterns (folder_exclude.h)
    std::string chunkStore;      // the chunk store's folder
    std::string chunksUrl;       // its URL relative to the manifest; empty: its path from the ZIP's folder
    std::string name = kDefaultIndexGameName;  // the index's "game", the first part of its file name
    std::string previousIndex;   // a previous release's index for patches; empty for none
    // version, output (the ZIP), and the signed manifest's options as for a two-executable release.
    PackRequest pack;
};

struct FolderPackResult {
    ReleaseManifest manifest;
    std::string indexPath;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;     // of all files
    std::uint64_t patches = 0;   // listed in the index
    ChunkStoreCounts store;
};

Result<FolderPackResult> packFolderRelease(const FolderPackRequest& request);

// What the packer tells on standard error after packing a folder, for the one who publishes:
//   folder files=… bytes=… chunks=… new_chunks=… new_chunk_bytes=… patches=… new_patches=… new_patch_bytes=… index=…
std::string folderPackLine(const FolderPackResult& result);

}  // namespace tov::packer
