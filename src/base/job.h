#pragma once
// The install job: what the running game hands to the launcher when it asks for an update. The
// game writes it as one JSON object; the launcher decodes it into a `job` record and checks it
// with validateJob before it touches any file.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/release_names.h"

namespace tov {

struct job {
    std::int64_t PID = 0;          // "pid": the running game that asked for the update
    std::string Archive;           // "archive": the downloaded release ZIP
    std::string SHA256;            // "sha256": digest of the whole archive
    std::string ExecutableSHA256;  // "executable_sha256": digest of the new game executable
    std::string Target;            // "target": the installed game executable
    std::string Version;           // "version": what the new game writes into the receipt
    std::string Ack;               // "ack": the start-up receipt
    std::string Status;            // "status": the status file, or empty for no status reports
    // A folder release's job ("kind" "folder") names these in place of the archive and its digests.
    std::string Kind;         // "kind": empty for the two executables' job
    std::string Staged;       // "staged": the kit's staged folder beside the game
    std::string IndexSHA256;  // "index_sha256": digest of the staged tovellark-index.json
    std::string stage;             // the staging directory; set by the install sequence, never decoded

    bool operator==(const job&) const = default;
};

// The four ways validateJob rejects a job, in the order in which its groups of tests run.
inline constexpr std::string_view kInvalidUpdatePaths = "invalid update paths";
inline constexpr std::string_view kInvalidReleaseIntegrity = "invalid release integrity metadata";
inline constexpr std::string_view kInvalidStartupReceipt = "invalid startup receipt";
inline constexpr std::string_view kInvalidPreparationReceipt = "invalid preparation receipt";
// A "kind" other than "folder"; checked before the four above.
inline constexpr std::string_view kUnknownJobKind = "unknown installation job kind";

inline constexpr std::string_view kFolderJobKind = "folder";
// The kit's staged folder of a folder release is a child of the game folder named with this.
inline constexpr std::string_view kStagedFolderPrefix = ".tovellark-staged-";

// Decodes the bytes of an install job file into `record`, member by member in document order.
// Names match a key exactly or else under simple case folding; other members are skipped; null
// leaves a field as it was; the last good occurrence of a repeated member wins. A value of the
// wrong kind is skipped and decoding goes on, then the first such value is reported ("staged" and
// "index_sha256" only in a job with a "kind", so that a two-executable job decodes as it always did). A syntax
// error anywhere fails the decode with `record` left exactly as it was.
Error decodeJob(std::string_view bytes, job& record);

// True when `text` is a SHA-256 digest in the one accepted form: 64 digits of 0-9 and a-f.
bool validHash(std::string_view text);

// The rules of validateJob for the start-up receipt and the status file: the receipt is an
// absolute path whose name begins with "ack-", the status file (none when empty) an absolute path
// whose name begins with "status-", and both lie in `updateFolder`, the archive's folder.
bool validUpdateFiles(std::string_view ack, std::string_view status, std::string_view updateFolder);

// A folder job's staged folder: an absolute, clean path of a child of the target's folder whose
// name is ".tovellark-staged-" and more, without a ':'.
bool validStagedFolder(std::string_view staged, std::string_view target);

// Checks the record alone (no file is touched): paths, integrity metadata, start-up receipt and
// status file, in that order; the first failing group gives its fixed message and nothing more.
// A folder job's paths are the target and the staged folder (a child of the target's folder whose
// name begins ".tovellark-staged-"), its integrity metadata the index digest and the version, and
// its update folder the receipt's.
Error validateJob(const job& record);

}  // namespace tov
