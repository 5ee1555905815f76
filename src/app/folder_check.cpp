/*
 * Checks a folder release's staged files against the staged index and the job, then plans the
 * swap's moves. The index is held and matched to the job's SHA-256 before it is decoded. Each
 * staged file is then held, measured and hashed against its index entry. Removals come from the
 * installed index, and listed files that were not staged must already be in the game folder. Every
 * hold stays in the returned check until recheckStagedFiles asks each file again at the swap and
 * then lets them all go.
 */
#include "app/folder_check.h"

#include <map>
#include <utility>

#include "app/folder_index.h"
#include "base/winpath.h"
#include "win/file_ops.h"
#include "win/folder_tree.h"

namespace tov {
namespace {

Result<std::vector<FolderIndexFile>> readIndex(const std::string& path) {
    Result<std::string> bytes = readFileHead(path, kMaxIndexFileSize);
    if (!bytes) return bytes.error();
    if (bytes->size() > kMaxIndexFileSize) return Error("release index " + path + " is too large");
    return decodeFolderIndex(*bytes);
}

// The installed version's files; none when the game folder has no index that decodes (a folder
// installed from the two executables' release, say): nothing is then removed.
std::vector<FolderIndexFile> installedFiles(const std::string& gameFolder) {
    Result<std::vector<FolderIndexFile>> files = readIndex(winpath::join(gameFolder, kIndexFileName));
    return files ? std::move(*files) : std::vector<FolderIndexFile>();
}

bool hasFile(const std::string& path) {
    Result<FileStatus> status = statPath(path);
    return status && !status->isDirectory();
}

FolderMove moveOf(const std::string& gameFolder, const std::string& path) {
    return {hasFile(winpath::join(gameFolder, path)) ? FolderMoveKind::replace : FolderMoveKind::add, path};
}

bool listedIn(const std::vector<FolderIndexFile>& files, std::string_view path) {
    for (const FolderIndexFile& file : files) {
        if (sameFolderPath(file.path, path)) return true;
    }
    return false;
}

}  // namespace

Result<StagedFolderCheck> checkStagedFolder(const job& record) {
    const std::string gameFolder = winpath::folderPart(record.Target);
    const std::string indexPath = winpath::join(record.Staged, kIndexFileName);
    StagedFolderCheck check;
    EarlyDigest index = digestEarly(indexPath);
    Result<std::string> indexDigest = digestAtSwap(index);
    if (!indexDigest) return indexDigest.error();
    // The index is compared with the job before it is decoded, so the plan below comes only from
    // the index the job names.
    if (*indexDigest != record.IndexSHA256) return Error(std::string(kStagedIndexMismatch) + indexPath);
    Result<std::vector<FolderIndexFile>> files = readIndex(indexPath);
    if (!files) return files.error();

    std::map<std::string_view, const FolderIndexFile*> byPath;
    // The keys are views into `*files`, which is never changed afterwards. The lookup is byte for
    // byte, so a staged "A.txt" is not found under an index entry "a.txt".
    for (const FolderIndexFile& file : *files) byPath[file.path] = &file;
    Result<std::vector<std::string>> staged = listFilesBelow(record.Staged);
    if (!staged) return staged.error();
    std::map<std::string_view, bool> isStaged;
    for (const std::string& path : *staged) {
        // The index is held and added last, after the loop, so that its move also comes last.
        if (path == kIndexFileName) continue;
        const auto found = byPath.find(path);
        const std::string stagedPath = winpath::join(record.Staged, path);
        if (found == byPath.end()) return Error(std::string(kStagedFileNotListed) + stagedPath);
        Result<FileStatus> status = statPath(stagedPath);
        if (!status) return status.error();
        EarlyDigest held = digestEarly(stagedPath);
        Result<std::string> sha256 = digestAtSwap(held);
        if (!sha256) return sha256.error();
        // A size that differs is refused even when the hash matches, and a hash that differs is
        // refused even when the size matches.
        if (status->size != found->second->size || *sha256 != found->second->sha256) {
            return Error(std::string(kStagedFileMismatch) + stagedPath);
        }
        isStaged[found->first] = true;
        check.staged.push_back({std::move(held), found->second->sha256});
    }
    check.staged.push_back({std::move(index), record.IndexSHA256});

    for (const FolderIndexFile& installed : installedFiles(gameFolder)) {
        // An old file is removed only when the new index lacks it both byte for byte and ignoring
        // case, and a file (not a folder) stands at its path. A renamed "Readme.txt" to
        // "README.txt" therefore removes nothing.
        if (byPath.count(installed.path) == 0 && !listedIn(*files, installed.path) && hasFile(winpath::join(gameFolder, installed.path))) {
            check.moves.push_back({FolderMoveKind::remove, installed.path});
        }
    }
    for (const FolderIndexFile& file : *files) {
        const std::string gamePath = winpath::join(gameFolder, file.path);
        if (isStaged.count(file.path) != 0) {
            check.moves.push_back(moveOf(gameFolder, file.path));
            continue;
        }
        Result<FileStatus> status = statPath(gamePath);
        // An unchanged file is checked by size only; its contents are not hashed here.
        if (!status || status->isDirectory() || status->size != file.size) {
            return Error(std::string(kUnchangedFileMissing) + gamePath);
        }
    }
    // The index's move comes last, after every file move, whether the index is new or replaces the
    // old one.
    check.moves.push_back(moveOf(gameFolder, std::string(kIndexFileName)));
    return check;
}

Error recheckStagedFiles(StagedFolderCheck& check) {
    for (StagedFolderCheck::Held& held : check.staged) {
        Result<std::string> sha256 = digestAtSwap(held.file);
        if (!sha256) return sha256.error();
        if (*sha256 != held.sha256) return Error(std::string(kStagedFileChanged) + held.file.path);
    }
    // Holds are released only after every file has passed; on an error they stay with `check`
    // until it is destroyed.
    for (StagedFolderCheck::Held& held : check.staged) held.file.held.reset();
    return {};
}

}  // namespace tov
