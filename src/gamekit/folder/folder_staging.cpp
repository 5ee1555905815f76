#include "gamekit/folder/folder_staging.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "gamekit/folder/chunk_fetcher.h"
#include "gamekit/folder/folder_paths.h"
#include "gamekit/folder/folder_plan.h"
#include "gamekit/folder/folder_stager.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/release_folder_member.h"
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {
namespace {

constexpr std::chrono::milliseconds kProgressPeriod(100);

FolderProgress progressOf(const FolderPlan& plan, const TransferCounters& counters) {
    return FolderProgress{
        .bytesToFetch = plan.bytesToFetch,
        .bytesFetched = counters.fetched.load(),
        .bytesToWrite = plan.bytesToWrite,
        .bytesWritten = counters.written.load(),
    };
}

}  // namespace

Error checkIndexBinding(std::string_view indexBytes, const ReleaseFolder& folder) {
    if (indexBytes.size() != folder.indexSize || sha256Text(indexBytes) != folder.indexSha256) {
        return Error("index is not the one the manifest binds (" + std::to_string(indexBytes.size()) + " bytes, SHA-256 " +
                     sha256Text(indexBytes) + ")")
            .withKind(ErrorKind::untrusted);
    }
    return {};
}

Result<std::string> readInstalledIndex(const std::string& gameFolder) {
    return readWholeFile(pathUnder(gameFolder, kInstalledIndexName), std::size_t(kMaxFolderIndexBytes));
}

Result<StagedFolderRelease> stageFolder(const FolderStagingJob& job, ChunkSource& source) {
    const FolderDownloadOptions& options = *job.options;
    Result<FolderIndex> next = decodeFolderIndex(job.indexBytes);
    if (!next) return next.error();
    for (const std::string& path : job.repair) {
        const bool listed = std::any_of(next->files.begin(), next->files.end(), [&](const FolderFile& f) { return f.path == path; });
        if (!listed) return Error("the installed index lists no file " + path + " to repair").withKind(ErrorKind::invalidInput);
    }
    // An installed index that cannot be read is as good as none: every file is then checked by its digest.
    std::optional<FolderIndex> installed;
    if (Result<std::string> bytes = readInstalledIndex(options.gameFolder)) {
        if (Result<FolderIndex> decoded = decodeFolderIndex(*bytes)) installed = std::move(decoded).value();
    }
    const std::string staged = stagedFolderOf(options.gameFolder, next->version);
    const std::string cache = chunkCacheOf(options.gameFolder, next->version);
    const std::string recordPath = fileRecordOf(options.gameFolder);
    FolderFileRecord record = FolderFileRecord::load(recordPath);

    const FolderPlanInput planInput{
        .next = &*next,
        .installed = installed ? &*installed : nullptr,
        .gameFolder = options.gameFolder,
        .stagedFolder = staged,
        .chunkCache = cache,
        .onlyPaths = job.repair,
    };
    Result<FolderPlan> plan = planFolderStaging(planInput, record);
    if (!plan) return plan.error();
    // The record is kept even when the rest fails: the hashing it saves is most of an update's reading.
    (void)record.save(recordPath);
    // Before the first byte: the files to build and the chunks to keep until they are built.
    if (Error e = checkDiskSpace(options.gameFolder, plan->bytesToWrite + plan->bytesToFetch)) return e;
    if (Error e = sweepStagedFolder(staged, *next)) return e;

    TransferCounters counters;
    const StagingInput staging{
        .index = &*next, .indexBytes = job.indexBytes, .plan = &*plan, .stagedFolder = staged, .chunkCache = cache};
    // The work runs on a thread of its own while this one reports progress. A plain thread and a
    // condition variable, not std::async: a future's once-flag does not link when Clang builds
    // against MinGW's libstdc++ (its thread-local storage is emulated).
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Error failure;
    std::thread worker([&] {
        Error result;
        try {
            result = fetchChunks(plan->chunksToFetch, plan->patches, source, cache, std::max(1u, options.connections), counters);
            if (!result) result = buildStagedFiles(staging, source, record, counters);
        } catch (const std::exception& e) {
            result = Error(std::string("unexpected failure while staging: ") + e.what());
        }
        std::lock_guard lock(mutex);
        failure = std::move(result);
        finished = true;
        done.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        while (!done.wait_for(lock, kProgressPeriod, [&] { return finished; })) {
            lock.unlock();
            if (options.onProgress && !options.onProgress(progressOf(*plan, counters))) counters.stop.store(true);
            lock.lock();
        }
    }
    worker.join();
    if (failure) return failure;
    if (options.onProgress) (void)options.onProgress(progressOf(*plan, counters));
    (void)record.save(recordPath);
    std::error_code removed;
    std::filesystem::remove_all(fsPath(cache), removed);  // every chunk is in a staged file now

    Result<std::string> stagedIndex = readWholeFile(pathUnder(staged, kInstalledIndexName), std::size_t(kMaxFolderIndexBytes));
    if (!stagedIndex) return stagedIndex.error();
    return StagedFolderRelease{
        .version = next->version,
        .stagedFolder = staged,
        .indexSha256 = sha256Text(*stagedIndex),
        .bytesFetched = counters.fetched.load(),
        .bytesWritten = counters.written.load(),
    };
}

}  // namespace tov::gamekit
