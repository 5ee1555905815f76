#pragma once
// Where a chunk and a chunk's patch lie in a chunk store, relative to the store's root (the
// manifest's "folder" "chunks" URL, or the packer's --chunk-store folder):
//
//   <first 4 hex digits>/<sha256>.zst                      one zstd frame of the chunk's bytes
//   <first 4 hex digits of to>/<to>.from-<from>.zst        the chunk `to` as a zstd patch of `from`
//
// Store files are named by their content and never change, so a server may cache them for ever.

#include <string>

#include "base/release_index.h"

namespace tov::gamekit {

// Both with '/' as the separator, as in a URL.
std::string chunkStorePath(const IndexDigest& chunk);
std::string chunkPatchStorePath(const IndexDigest& to, const IndexDigest& from);

}  // namespace tov::gamekit
