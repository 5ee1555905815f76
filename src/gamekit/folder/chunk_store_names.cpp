#include "gamekit/folder/chunk_store_names.h"

namespace tov::gamekit {
namespace {

// 65,536 folders of a few dozen files each for a store of millions of chunks.
constexpr std::size_t kFolderDigits = 4;

}  // namespace

std::string chunkStorePath(const IndexDigest& chunk) {
    const std::string name = digestHex(chunk);
    return name.substr(0, kFolderDigits) + "/" + name + ".zst";
}

std::string chunkPatchStorePath(const IndexDigest& to, const IndexDigest& from) {
    const std::string name = digestHex(to);
    return name.substr(0, kFolderDigits) + "/" + name + ".from-" + digestHex(from) + ".zst";
}

}  // namespace tov::gamekit
