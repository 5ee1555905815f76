#pragma once
// The release's chunk store over HTTP (Windows only): a chunk is "<store URL><first 4 hex
// digits>/<sha256>.zst". A connection lost on the way is tried again a few times.

#include <string>

#include "gamekit/folder/chunk_source.h"

namespace tov::gamekit {

class HttpChunkSource final : public ChunkSource {
public:
    explicit HttpChunkSource(std::string storeUrl) : storeUrl_(std::move(storeUrl)) {}  // ends in '/'
    Error fetch(const FolderChunk& chunk, std::size_t limit, std::string& out) override;
    Error fetchPatch(const FolderPatch& patch, std::size_t limit, std::string& out) override;

private:
    Error fetchWithRetries(const std::string& url, std::size_t limit, std::string& out);
    std::string storeUrl_;
};

}  // namespace tov::gamekit
