/*
 * Computes a file's SHA-256 and byte count in one pass, reading 64 KiB chunks until a read returns
 * zero bytes.
 */
#include "gamekit/file_digest.h"

#include <array>
#include <memory>

#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {

Result<FileDigest> fileDigest(const std::string& path) {
    Result<KitFile> file = KitFile::open(path, KitFile::Mode::Read);
    if (!file) return file.error();
    // The 64 KiB buffer lives on the heap rather than the stack.
    auto buffer = std::make_unique<std::array<char, 1 << 16>>();
    Sha256 hash;
    FileDigest digest;
    for (;;) {
        Result<std::size_t> got = file->read(buffer->data(), buffer->size());
        if (!got) return got.error();
        if (*got == 0) break;
        hash.update(buffer->data(), *got);
        digest.size += *got;
    }
    const Sha256Digest value = hash.finish();
    // A hash failure is checked after finish and returns before the digest text is set.
    if (hash.failure()) return hash.failure();
    digest.sha256 = digestText(value);
    return digest;
}

}  // namespace tov::gamekit
