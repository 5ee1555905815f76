/*
 * Opens or adopts a ReadableFile and takes its size once; a failed open or size query returns that
 * error.
 */
#include "win/file_source.h"

namespace tov {

Result<FileSource> FileSource::open(const std::string& path) {
    Result<ReadableFile> file = ReadableFile::open(path);
    if (!file) return file.error();
    return over(std::move(*file));
}

Result<FileSource> FileSource::over(ReadableFile file) {
    Result<std::uint64_t> size = file.size();
    if (!size) return size.error();
    return FileSource(std::move(file), *size);
}

// Forwarded unchanged to the file's positioned read.
Result<std::size_t> FileSource::readAt(std::uint64_t offset, char* buffer, std::size_t length) {
    return file_.readAt(offset, buffer, length);
}

}  // namespace tov
