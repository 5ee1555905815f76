#include "app/release_unpack.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "app/crash_point.h"
#include "base/release_names.h"
#include "base/winpath.h"
#include "base/zip_reader.h"
#include "win/file_ops.h"
#include "win/file_source.h"
#include "win/readable_file.h"
#include "win/sha256.h"

namespace tov {
namespace {

// No more than this is ever read from one entry: one byte past the largest executable, which the
// reader then refuses as more than declared.
constexpr std::uint64_t kCopyLimit = kMaxExecutableSize + 1;
// Entries stream through one buffer of this size, whatever their size.
constexpr std::size_t kCopyBufferSize = 1 << 20;

// Only these two names, at the archive's root and in exactly this case, are extracted.
bool isExecutableName(const std::string& name) {
    return name == kGameExecutableName || name == kLauncherExecutableName;
}

// Copies the entry's bytes into the file until the entry ends, the limit is reached or a read or
// write fails. Each read's bytes are written at once: gathering several reads into one 1 MiB write
// saves system calls but was at times two to three times slower (measured on 400 MB under Wine,
// most of it in the kernel's copy out of the buffer).
Error copyLimited(ZipEntryReader& entry, WritableFile& file, std::vector<char>& buffer) {
    std::uint64_t left = kCopyLimit;
    while (left > 0) {
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
        Result<std::size_t> got = entry.read(buffer.data(), ask);
        if (!got) return got.error();
        if (*got == 0) break;
        left -= *got;
        if (Error e = file.write(std::string_view(buffer.data(), *got))) return e;
        crashPoint("extracting", winpath::lastElement(file.path()));
    }
    return {};
}

// Writes entry `index` to `destination`, a file that must not exist yet. A partly written file
// stays behind after a failure, closed.
Error extractEntry(const ZipArchive& archive, std::size_t index, const std::string& destination,
                   std::vector<char>& buffer) {
    Result<ZipEntryReader> opened = archive.openEntry(index);
    if (!opened) return opened.error();
    std::optional<ZipEntryReader> entry(std::move(*opened));

    Result<WritableFile> file = createExclusive(destination);
    if (!file) return file.error();

    const Error copyError = copyLimited(*entry, *file, buffer);
    // The entry is done with before the file is flushed and closed, whatever the copy's outcome;
    // the first failure of copy, flush and close is the one reported.
    entry.reset();
    const Error flushError = file->flush();
    const Error closeError = file->close();
    if (copyError) return copyError;
    if (flushError) return flushError;
    return closeError;
}

Result<ExtractedPaths> extractExecutables(const std::string& stagingDirectory, ReadableFile archiveFile) {
    Result<FileSource> source = FileSource::over(std::move(archiveFile));
    if (!source) return source.error();
    Result<ZipArchive> archive = ZipArchive::open(*source);
    if (!archive) return archive.error();

    ExtractedPaths extracted;
    std::vector<char> buffer(kCopyBufferSize);
    const std::vector<ZipEntry>& entries = archive->entries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ZipEntry& entry = entries[index];
        // Any other entry is neither opened nor looked at further, whatever it holds.
        if (!isExecutableName(entry.name)) continue;
        if (extracted.count(entry.name) != 0 || entry.uncompressedSize > kMaxExecutableSize) {
            return Error(std::string(kDuplicateOrOversizedExecutable));
        }
        const std::string destination = winpath::join(stagingDirectory, entry.name);
        if (Error e = extractEntry(*archive, index, destination, buffer)) return e;
        extracted[entry.name] = destination;
    }
    return extracted;
}

}  // namespace

Result<ExtractedPaths> unpack(const std::string& stagingDirectory, const job& record) {
    // One open serves the digest and the extraction, and nobody may write the archive while it is
    // open: the bytes extracted are the bytes whose digest was checked.
    Result<ReadableFile> archive = ReadableFile::open(record.Archive, ReadableFile::Sharing::ReadersOnly);
    if (!archive) return archive.error();
    // The digest comes first, so a wrong download is reported as such even when it is no ZIP.
    Result<std::string> archiveDigest = digest(*archive);
    if (!archiveDigest) return archiveDigest.error();
    if (*archiveDigest != record.SHA256) return Error(std::string(kDownloadChecksumMismatch));

    // The archive is closed when this returns, before the extracted game is read back.
    Result<ExtractedPaths> extracted = extractExecutables(stagingDirectory, std::move(*archive));
    if (!extracted) return extracted.error();

    const std::string game(kGameExecutableName);
    const std::string launcher(kLauncherExecutableName);
    if (extracted->count(game) == 0 || extracted->count(launcher) == 0) {
        return Error(std::string(kIncompleteWindowsRelease));
    }

    // What counts is the file as it now lies on disk, not the bytes that went into it.
    Result<std::string> gameDigest = digest(extracted->at(game));
    if (!gameDigest) return gameDigest.error();
    if (*gameDigest != record.ExecutableSHA256) return Error(std::string(kExecutableChecksumMismatch));
    return extracted;
}

}  // namespace tov
