#pragma once
// The check of a folder release's staged folder before its swap, and the swap's moves. Done while
// the old game still runs; each staged file stays held (sharing reading only) from its check until
// the swap, and is asked again at the swap, so that the files moved are the files checked.

#include <string>
#include <string_view>
#include <vector>

#include "app/early_digest.h"
#include "base/install_journal.h"
#include "base/job.h"
#include "base/result.h"

namespace tov {

// Each names the file after it.
inline constexpr std::string_view kStagedIndexMismatch = "staged index does not match the job: ";
inline constexpr std::string_view kStagedFileNotListed = "staged file not in the index: ";
inline constexpr std::string_view kStagedFileMismatch = "staged file does not match the index: ";
inline constexpr std::string_view kStagedFileChanged = "staged file changed after its check: ";
inline constexpr std::string_view kUnchangedFileMissing = "game file missing or not as the index says: ";

struct StagedFolderCheck {
    std::vector<FolderMove> moves;  // removals, then new and changed files in the index's order, the index last
    struct Held {
        EarlyDigest file;
        std::string sha256;  // what the index says
    };
    std::vector<Held> staged;  // every staged file, the index among them
};

// Checks the staged folder of a folder job against its index and plans the moves. The staged
// index's SHA-256 is the job's; the index decodes and keeps the path rules; every staged file is
// listed, with the index's size and SHA-256; every listed file not staged is in the game folder
// with the index's size. Old files to remove are those of the installed index (when the game
// folder has one that decodes) that the new index lacks and that are there.
Result<StagedFolderCheck> checkStagedFolder(const job& record);

// Asks each held file again (hashing it again when it is not the file that was checked) and lets
// it go. An error, naming the file, when one no longer holds what the index says.
Error recheckStagedFiles(StagedFolderCheck& check);

}  // namespace tov
