#pragma once
// Where the chunks a download lacks come from: the release's chunk store over HTTP, or, in the
// kit's native tests, a store folder on disk. A source only fetches; the caller checks.

#include <string>

#include "base/result.h"
#include "gamekit/folder/folder_index.h"

namespace tov::gamekit {

class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // The stored (compressed) bytes of `chunk` into `out`, at most `limit` of them. Safe to call
    // from several threads at once.
    virtual Error fetch(const FolderChunk& chunk, std::size_t limit, std::string& out) = 0;
    // The stored patch (chunk_store_names.h); a source without patches says so, and the chunk is
    // fetched whole instead.
    virtual Error fetchPatch(const FolderPatch& patch, std::size_t limit, std::string& out);
};

// A chunk store in a folder of this machine (the layout the packer writes).
class FolderChunkSource final : public ChunkSource {
public:
    explicit FolderChunkSource(std::string storeFolder) : storeFolder_(std::move(storeFolder)) {}
    Error fetch(const FolderChunk& chunk, std::size_t limit, std::string& out) override;
    Error fetchPatch(const FolderPatch& patch, std::size_t limit, std::string& out) override;

private:
    std::string storeFolder_;
};

}  // namespace tov::gamekit
