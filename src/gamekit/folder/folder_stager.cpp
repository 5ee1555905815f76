/*
 * Writes a plan's files into the staged folder and clears it of anything the index does not list.
 * ChunkProvider gives each chunk's verified bytes from a seed file, then the chunk cache, then the
 * chunk source. buildFile joins those chunks into a file and checks the whole file's hash against
 * its index digest. buildStagedFiles builds each planned file, records its identity, and writes
 * the index last.
 */
#include "gamekit/folder/folder_stager.h"

#include <set>
#include <system_error>

#include "gamekit/folder/folder_paths.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {
namespace {

bool hashesTo(std::string_view bytes, const std::string& sha256) {
    Sha256 hash;
    hash.update(bytes);
    // A match needs both the equal digest and a hasher that reports no failure.
    return digestText(hash.finish()) == sha256 && !hash.failure();
}

class ChunkProvider {
public:
    ChunkProvider(const FolderPlan& plan, ChunkSource& source, std::string chunkCache)
        : plan_(plan), source_(source), chunkCache_(std::move(chunkCache)) {}

    // The chunk's checked bytes in `out`.
    Error get(const FolderChunk& chunk, std::string& out) {
        // A seed is read and hashed again here because its file may have changed since planning. A
        // mismatch falls through to the cache.
        if (auto seed = plan_.seeds.find(chunk.sha256); seed != plan_.seeds.end()) {
            if (readFileRange(seed->second.file, seed->second.offset, chunk.size, out) && hashesTo(out, chunk.sha256)) return {};
        }
        const std::string cached = cachedChunkPath(chunkCache_, chunk.sha256);
        if (readFileRange(cached, 0, chunk.size, out) && hashesTo(out, chunk.sha256)) return {};
        // A seed that changed since the plan, or a cache file a crash left unwritten: the store has it.
        std::error_code made;
        // The cache folder is made before fetching so the fetched chunk has somewhere to go.
        std::filesystem::create_directories(fsPath(chunkCache_), made);
        if (Error e = fetchIntoCache(chunk, source_, chunkCache_, out, stored_)) return e;
        return {};
    }

private:
    const FolderPlan& plan_;
    ChunkSource& source_;
    std::string chunkCache_;
    // Buffer handed to fetchIntoCache on every fetch and kept across calls.
    std::string stored_;
};

Error buildFile(const FolderFile& file, const std::string& path, ChunkProvider& chunks, TransferCounters& counters) {
    std::error_code made;
    // Parent folders are made first. The file is then truncated, so a file left by an earlier run
    // is rewritten from its first chunk.
    std::filesystem::create_directories(fsPath(path).parent_path(), made);
    if (made) return Error("create folder for " + path + ": " + made.message()).withKind(ErrorKind::fileSystem);
    Result<KitFile> out = KitFile::open(path, KitFile::Mode::CreateTruncate);
    if (!out) return sayingDiskFull(out.error());
    Sha256 whole;
    std::string bytes;
    for (const FolderChunk& chunk : file.chunks) {
        // Cancellation is checked before each chunk and leaves the file partly written.
        if (counters.stop.load()) return Error("the download was cancelled").withKind(ErrorKind::cancelled);
        if (Error e = chunks.get(chunk, bytes)) return e;
        whole.update(bytes);
        if (Error e = out->write(bytes)) return sayingDiskFull(e);
        counters.written.fetch_add(chunk.size);
    }
    // The whole-file digest is compared before the data is flushed and closed.
    if (digestText(whole.finish()) != file.sha256) {
        return Error("staged " + file.path + " does not hash to its index entry, though each of its chunks did")
            .withKind(ErrorKind::corrupt);
    }
    if (Error e = out->flush()) return sayingDiskFull(e);
    return sayingDiskFull(out->close());
}

}  // namespace

Error sweepStagedFolder(const std::string& stagedFolder, const FolderIndex& index) {
    // Kept are the installed index name, every listed file and every folder on a listed file's
    // path. For example, "data/maps/a.pak" keeps the folders "data" and "data/maps".
    std::set<std::string> listed{std::string(kInstalledIndexName)};
    std::set<std::string> folders;
    for (const FolderFile& file : index.files) {
        listed.insert(file.path);
        for (std::size_t slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1)) {
            folders.insert(file.path.substr(0, slash));
        }
    }
    std::error_code error;
    const std::filesystem::path root = fsPath(stagedFolder);
    // A staged folder that does not exist yet has nothing to sweep.
    if (!std::filesystem::exists(root, error)) return {};
    std::vector<std::filesystem::path> strays;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error); !error && it != std::filesystem::recursive_directory_iterator();
         it.increment(error)) {
        const std::u8string relative = it->path().lexically_relative(root).generic_u8string();
        const std::string name(relative.begin(), relative.end());
        const bool keep = it->is_directory(error) ? folders.count(name) != 0 : listed.count(name) != 0;
        if (!keep) {
            strays.push_back(it->path());
            // A stray folder is removed whole, so the iterator is told not to descend into it.
            if (it->is_directory(error)) it.disable_recursion_pending();
        }
    }
    if (error) return Error("list " + stagedFolder + ": " + error.message()).withKind(ErrorKind::fileSystem);
    // Removal waits until the listing ends, so no entry is removed while the iterator is still
    // walking.
    for (const std::filesystem::path& stray : strays) {
        std::filesystem::remove_all(stray, error);
        if (error) return Error("remove from " + stagedFolder + ": " + error.message()).withKind(ErrorKind::fileSystem);
    }
    return {};
}

Error buildStagedFiles(const StagingInput& input, ChunkSource& source, FolderFileRecord& record, TransferCounters& counters) {
    ChunkProvider chunks(*input.plan, source, input.chunkCache);
    for (const std::size_t i : input.plan->filesToBuild) {
        const FolderFile& file = input.index->files[i];
        const std::string path = pathUnder(input.stagedFolder, file.path);
        if (Error e = buildFile(file, path, chunks, counters)) return e;
        // Recorded under its index path with the staged file's identity, so the record knows these
        // bytes without hashing them again.
        if (Error e = record.remember(file.path, path, file.sha256)) return e;
    }
    // The index is written only after every planned file was built and recorded. The folder is
    // created here too, because a plan with no files to build has not made it.
    const std::string indexPath = pathUnder(input.stagedFolder, kInstalledIndexName);
    std::error_code made;
    std::filesystem::create_directories(fsPath(input.stagedFolder), made);
    if (made) return Error("create folder " + input.stagedFolder + ": " + made.message()).withKind(ErrorKind::fileSystem);
    return sayingDiskFull(writeFileReplacing(indexPath, input.indexBytes));
}

}  // namespace tov::gamekit
