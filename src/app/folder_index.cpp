#include "app/folder_index.h"

#include "base/casefold.h"
#include "base/release_index.h"

namespace tov {

Result<std::vector<FolderIndexFile>> decodeFolderIndex(std::string_view bytes) {
    // The index's own decoder applies every rule of the index, the path rules among them.
    Result<ReleaseIndex> index = decodeReleaseIndex(bytes);
    if (!index) return index.error();
    std::vector<FolderIndexFile> files;
    files.reserve(index->files.size());
    for (IndexedFile& file : index->files) files.push_back({std::move(file.path), file.size, digestHex(file.sha256)});
    return files;
}

bool sameFolderPath(std::string_view a, std::string_view b) { return equalFold(a, b); }

}  // namespace tov
