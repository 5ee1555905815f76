/*
 * Hashes an executable early while holding it open for reading only, then at the swap reuses that
 * hash only when the file's identity still matches, and otherwise hashes the file again.
 */
#include "app/early_digest.h"

#include "win/file_identity.h"
#include "win/file_ops.h"
#include "win/sha256.h"

namespace tov {

EarlyDigest digestEarly(const std::string& path) {
    EarlyDigest early{path, {}, {}, {}};
    Result<ReadableFile> file = ReadableFile::open(path, ReadableFile::Sharing::ReadersOnly);
    if (!file) return early;
    const std::string before = identityOrNone(path);
    Result<std::string> hash = digest(*file);
    // The identity is taken on both sides of the read. A file that changed meanwhile, or one with
    // no identity, keeps neither its hash nor its hold.
    if (hash && !before.empty() && identityOrNone(path) == before) {
        early.identity = before;
        early.sha256 = std::move(*hash);
        early.held.emplace(std::move(*file));
    }
    return early;
}

Result<std::string> digestAtSwap(const EarlyDigest& early) {
    if (!early.identity.empty() && identityOrNone(early.path) == early.identity) return early.sha256;
    Result<std::string> hash = digest(early.path);
    if (!hash && isNotExist(hash.error())) return std::string();
    return hash;
}

}  // namespace tov
