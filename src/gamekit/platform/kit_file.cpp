/*
 * The system-independent half of the kit's file layer: moving and destroying KitFile, checking
 * free space before a write, wording disk-full errors, and small helpers built on KitFile and the
 * system-specific calls. readWholeFile reads through a fixed buffer up to a size cap.
 * writeFileReplacing writes into a ".part" sibling first and only then renames it over the target.
 */
#include "gamekit/platform/kit_file.h"

#include <array>
#include <utility>

#include "gamekit/release_download.h"

namespace tov::gamekit {

// Moving and closing are the same on every system; opening, reading, writing and closing the
// system handle live in kit_file_posix.cpp and kit_file_win.cpp.
KitFile::KitFile(KitFile&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
    // Leaving kNoHandle here keeps the moved-from object's destructor from closing the handle this
    // one now owns.
    other.handle_ = kNoHandle;
}

KitFile& KitFile::operator=(KitFile&& other) noexcept {
    // Without this check, a self-move would close the handle and then copy the closed value back.
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        other.handle_ = kNoHandle;
    }
    return *this;
}

KitFile::~KitFile() { close(); }

std::string partPathOf(const std::string& path) { return path + ".part"; }

Error checkDiskSpace(const std::string& folder, std::uint64_t bytes) {
    Result<std::uint64_t> available = freeDiskSpace(folder);
    // A free-space query that fails lets the write go ahead; only a known shortfall is refused,
    // e.g. 10 needed, 4 free.
    if (!available || *available >= bytes) return {};
    return Error(std::string(kNotEnoughDiskSpace) + ": " + std::to_string(bytes) + " bytes are needed in " + folder +
                 ", " + std::to_string(*available) + " are free")
        .withKind(ErrorKind::diskFull);
}

Error sayingDiskFull(Error failure) {
    // Other kinds, and texts already starting with the prefix (as from checkDiskSpace), pass
    // unchanged, so the prefix never doubles.
    if (failure.kind() != ErrorKind::diskFull || failure.text().starts_with(kNotEnoughDiskSpace)) return failure;
    const std::string text = std::string(kNotEnoughDiskSpace) + ": " + failure.text();
    return Error::wrapping(text, std::move(failure));
}

Error removeFileIfPresent(const std::string& path) {
    Error e = removeFile(path);
    // An absent file counts as removed; every other failure is returned.
    return isNotExist(e) ? Error() : e;
}

Result<std::string> readWholeFile(const std::string& path, std::size_t maxBytes) {
    Result<KitFile> file = KitFile::open(path, KitFile::Mode::Read);
    if (!file) return file.error();
    std::string content;
    std::array<char, 16384> buffer;
    for (;;) {
        Result<std::size_t> got = file->read(buffer.data(), buffer.size());
        if (!got) return got.error();
        if (*got == 0) break;
        // Checked before appending, so a file of exactly maxBytes is accepted and a larger one is
        // refused.
        if (content.size() + *got > maxBytes) {
            return Error("read " + path + ": file is larger than " + std::to_string(maxBytes) + " bytes");
        }
        content.append(buffer.data(), *got);
    }
    return content;
}

Error writeFileReplacing(const std::string& path, std::string_view bytes) {
    const std::string part = partPathOf(path);
    {
        Result<KitFile> file = KitFile::open(part, KitFile::Mode::CreateTruncate);
        if (!file) return file.error();
        if (Error e = file->write(bytes)) return e;
        if (Error e = file->flush()) return e;
        if (Error e = file->close()) return e;
    }
    // The target is touched only after every byte was written, flushed and closed; a failure
    // before that leaves it as it was.
    return renameReplacing(part, path);
}

}  // namespace tov::gamekit
