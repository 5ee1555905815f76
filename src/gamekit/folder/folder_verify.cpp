/*
 * Checks each file the installed index lists against its size and SHA-256, on several threads at
 * once, and returns the missing or damaged ones. Threads claim files through a shared atomic
 * counter, while one mutex guards both the damaged list and the first hard error.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "gamekit/file_digest.h"
#include "gamekit/folder/folder_file_record.h"
#include "gamekit/folder/folder_paths.h"
#include "gamekit/folder/folder_staging.h"
#include "gamekit/folder_release.h"

namespace tov::gamekit {

Result<std::vector<DamagedFile>> verifyGameFolder(const std::string& gameFolder) {
    Result<std::string> bytes = readInstalledIndex(gameFolder);
    if (!bytes) {
        // A missing index is reported as invalid input, but any other read failure passes through
        // unchanged.
        if (!isNotExist(bytes.error())) return bytes.error();
        return Error("the game folder has no " + std::string(kInstalledIndexName) + ", so which files it should hold is unknown: " +
                     gameFolder)
            .withKind(ErrorKind::invalidInput);
    }
    Result<FolderIndex> index = decodeFolderIndex(*bytes);
    if (!index) return index.error();

    // The largest files first, so no core is left with a big one at the end.
    std::vector<const FolderFile*> order;
    for (const FolderFile& file : index->files) order.push_back(&file);
    // Stable, so files of equal size keep their index order.
    std::stable_sort(order.begin(), order.end(), [](const FolderFile* a, const FolderFile* b) { return a->size > b->size; });

    std::atomic<std::size_t> next{0};
    std::mutex resultsLock;
    std::vector<DamagedFile> damaged;
    Error failure;
    const auto work = [&] {
        // Each fetch_add hands out one index, so every file is checked by exactly one thread; a
        // thread stops once the counter passes the end.
        for (std::size_t i = next.fetch_add(1); i < order.size(); i = next.fetch_add(1)) {
            const FolderFile& file = *order[i];
            const std::string path = pathUnder(gameFolder, file.path);
            std::optional<DamagedFile> found;
            Result<FileIdentity> identity = identityOf(path);
            if (!identity) {
                // Only a missing file counts as damaged here; any other failure to stat ends this
                // thread, and only the first such error is kept.
                if (isNotExist(identity.error())) found = DamagedFile{file.path, true};
                else {
                    const std::lock_guard<std::mutex> hold(resultsLock);
                    if (!failure) failure = identity.error();
                    return;
                }
            } else if (identity->size != file.size) {
                found = DamagedFile{file.path, false};
            } else {
                Result<FileDigest> digest = fileDigest(path);
                // A file that vanished between the stat and the read counts as missing; any other
                // read failure counts as damaged.
                if (!digest) found = DamagedFile{file.path, isNotExist(digest.error())};
                else if (digest->sha256 != file.sha256) found = DamagedFile{file.path, false};
            }
            if (found) {
                const std::lock_guard<std::mutex> hold(resultsLock);
                damaged.push_back(*found);
            }
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    // The calling thread is one worker, so min(cores, files) - 1 threads start: 8 cores and 3
    // files give 2; with no files, none start and the list comes back empty.
    for (unsigned i = 1; i < std::min<std::size_t>(cores, order.size()); ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    if (failure) return failure;
    // Threads finish in any order, so the path sort makes the result stable.
    std::sort(damaged.begin(), damaged.end(), [](const DamagedFile& a, const DamagedFile& b) { return a.path < b.path; });
    return damaged;
}

}  // namespace tov::gamekit
