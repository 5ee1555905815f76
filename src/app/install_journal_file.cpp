/*
 * Keeps the journal and the lock file at fixed names in the staging folder. The journal is written
 * as a flushed .part file and then renamed into place, and it is read back only up to a size
 * limit. A missing journal reads as none, while any other read failure, an oversized file or a
 * decode failure becomes an error that names the path.
 */
#include "app/install_journal_file.h"

#include "base/winpath.h"
#include "win/file_ops.h"
#include "win/file_replace.h"

namespace tov {
namespace {

// Both halves of writeJournal use the same temporary name, so commitJournal renames whatever
// prepareJournal last flushed.
constexpr std::string_view kPartSuffix = ".part";
// A journal is a few hundred bytes of paths; a larger file is no journal of ours.
constexpr std::size_t kMaxJournalSize = 256 * 1024;

}  // namespace

std::string journalPath(const std::string& stagingFolder) { return winpath::join(stagingFolder, kJournalFileName); }

std::string installLockPath(const std::string& stagingFolder) {
    return winpath::join(stagingFolder, kInstallLockFileName);
}

Error prepareJournal(const std::string& stagingFolder, const InstallJournal& journal) {
    Result<WritableFile> file =
        WritableFile::create(journalPath(stagingFolder) + std::string(kPartSuffix), WritableFile::Creation::CreateOrTruncate);
    if (!file) return file.error();
    if (Error e = file->write(encodeJournal(journal))) return e;
    if (Error e = file->flush()) return e;
    return file->close();
}

Error commitJournal(const std::string& stagingFolder) {
    const std::string path = journalPath(stagingFolder);
    return renameReplaceDurably(path + std::string(kPartSuffix), path);
}

Error writeJournal(const std::string& stagingFolder, const InstallJournal& journal) {
    if (Error e = prepareJournal(stagingFolder, journal)) return e;
    return commitJournal(stagingFolder);
}

void removeStagingFolder(const std::string& stagingFolder) {
    (void)removePath(journalPath(stagingFolder));
    (void)removeTree(stagingFolder);
}

Result<std::optional<InstallJournal>> readJournal(const std::string& stagingFolder) {
    const std::string path = journalPath(stagingFolder);
    Result<std::string> bytes = readFileHead(path, kMaxJournalSize);
    if (!bytes) {
        if (isNotExist(bytes.error())) return std::optional<InstallJournal>();
        return bytes.error();
    }
    if (bytes->size() > kMaxJournalSize) return Error("install journal: " + path + " is too large");
    Result<InstallJournal> journal = decodeJournal(*bytes);
    // The decoder's text is kept and the journal's path is added, so the report says which staging
    // folder failed.
    if (!journal) return Error(journal.error().text() + " in " + path);
    return std::optional<InstallJournal>(std::move(*journal));
}

}  // namespace tov
