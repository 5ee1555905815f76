/*
 * Fills the chunk cache with the chunks a plan lacks. Each chunk is tried first as a patch of
 * bytes the game folder already holds, and fetched whole when any step of that fails. It is
 * written to a ".part" file and only then renamed to its digest's name. fetchChunks runs one
 * worker loop on the calling thread plus extra threads, all taking indexes from one atomic
 * counter. The first error is kept under a mutex and raises counters.stop, which also carries
 * cancellation in from outside.
 */
#include "gamekit/folder/chunk_fetcher.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "gamekit/folder/folder_paths.h"
#include "gamekit/folder/stored_chunk.h"
#include "gamekit/platform/kit_file.h"

namespace tov::gamekit {

std::string cachedChunkPath(const std::string& chunkCache, std::string_view sha256) { return pathUnder(chunkCache, sha256); }

bool readFileRange(const std::string& path, std::uint64_t offset, std::size_t size, std::string& out) {
    Result<KitFile> file = KitFile::open(path, KitFile::Mode::Read);
    // seek reports failure by returning a non-empty Error.
    if (!file || file->seek(offset)) return false;
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        Result<std::size_t> got = file->read(out.data() + done, size - done);
        // A read of 0 bytes before size is reached means the file ends early.
        if (!got || *got == 0) return false;
        done += *got;
    }
    return true;
}

Error fetchIntoCache(const FolderChunk& chunk, ChunkSource& source, const std::string& chunkCache, std::string& buffer,
                     std::string& stored, const PlannedPatch* patch) {
    bool patched = false;
    if (patch != nullptr) {
        std::string from;
        // patched is true only if the patch arrives, the source range reads in full and the
        // patched chunk passes its checks. The && chain stops at the first failure, and that
        // failure's error is dropped.
        patched = !source.fetchPatch(patch->patch, storedChunkBound(chunk.size), stored) &&
                  readFileRange(patch->from.file, patch->from.offset, patch->from.size, from) &&
                  !readPatchedStoredChunk(stored, from, chunk, buffer);
    }
    // Without a usable patch, the chunk is fetched whole; an error here is returned.
    if (!patched) {
        if (Error e = source.fetch(chunk, storedChunkBound(chunk.size), stored)) return e;
        if (Error e = readStoredChunk(stored, chunk, buffer)) return e;
    }
    const std::string path = cachedChunkPath(chunkCache, chunk.sha256);
    const std::string part = partPathOf(path);
    // CreateTruncate overwrites a ".part" left by an interrupted run. The rename happens only
    // after a successful close, so the cache never holds a partial file under a chunk's name.
    Result<KitFile> file = KitFile::open(part, KitFile::Mode::CreateTruncate);
    if (!file) return sayingDiskFull(file.error());
    if (Error e = file->write(buffer)) return sayingDiskFull(e);
    if (Error e = file->close()) return sayingDiskFull(e);
    return renameReplacing(part, path);
}

Error fetchChunks(const std::vector<FolderChunk>& chunks, const std::map<std::string, PlannedPatch>& patches,
                  ChunkSource& source, const std::string& chunkCache, unsigned workers, TransferCounters& counters) {
    if (chunks.empty()) return {};
    std::error_code made;
    std::filesystem::create_directories(fsPath(chunkCache), made);
    if (made) return Error("create folder " + chunkCache + ": " + made.message()).withKind(ErrorKind::fileSystem);

    // next hands each chunk index to exactly one worker.
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    Error failure;
    const auto work = [&] {
        std::string buffer, stored;
        for (;;) {
            // Checked before taking a new index, so a worker finishes its current chunk before it
            // stops.
            if (counters.stop.load()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= chunks.size()) return;
            const auto patch = patches.find(chunks[i].sha256);
            if (Error e = fetchIntoCache(chunks[i], source, chunkCache, buffer, stored,
                                         patch == patches.end() ? nullptr : &patch->second)) {
                const std::lock_guard<std::mutex> first(failureLock);
                // Only the first error is kept; errors from workers that fail later are dropped.
                if (!failure) failure = std::move(e);
                counters.stop.store(true);
                return;
            }
            counters.fetched.fetch_add(chunks[i].size);
        }
    };
    // For example, 8 workers and 3 chunks give 3 loops: two threads and the calling thread. A
    // workers value of 0 still gives one loop.
    const unsigned count = std::max(1u, std::min<unsigned>(workers, unsigned(chunks.size())));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < count; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    // A recorded failure comes before the cancel message, so stop without a failure means it was
    // set from outside.
    if (failure) return failure;
    if (counters.stop.load()) return Error("the download was cancelled").withKind(ErrorKind::cancelled);
    return {};
}

}  // namespace tov::gamekit
