#pragma once
// A file on disk as the random-access source that the ZIP reader reads an archive from.
//
//   Result<FileSource> source = FileSource::open(path);      // or FileSource::over(openFile)
//   if (!source) return source.error();
//   Result<ZipArchive> archive = ZipArchive::open(*source);   // keep `source` in place meanwhile

#include <cstdint>
#include <string>

#include "base/random_access_source.h"
#include "base/result.h"
#include "win/readable_file.h"

namespace tov {

class FileSource final : public RandomAccessSource {
public:
    // Opens the file and takes its size once; the reader relies on it not changing.
    static Result<FileSource> open(const std::string& path);
    // The same over a file that is open already, whatever has been read from it.
    static Result<FileSource> over(ReadableFile file);

    FileSource(FileSource&&) = default;
    FileSource& operator=(FileSource&&) = default;

    std::uint64_t size() const override { return size_; }
    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t length) override;

private:
    FileSource(ReadableFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    ReadableFile file_;
    std::uint64_t size_;
};

}  // namespace tov
