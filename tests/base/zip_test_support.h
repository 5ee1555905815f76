#pragma once
// Shared pieces of the ZIP reader's tests: a temporary folder where Python fixture snippets write
// archives, a source over a real file, and a source that checks every read it is asked for.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/random_access_source.h"
#include "base/result.h"
#include "base/zip_entry.h"
#include "base/zip_entry_reader.h"

namespace tov::ziptest {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs `snippet` with /usr/bin/python3 in `folder`, after `from zip_fixtures import *`. Returns
// false, and records a test failure with Python's output, when it fails.
bool runFixture(const TempFolder& folder, const std::string& snippet);

std::string readFile(const std::filesystem::path& path);

// An entry as Python's zipfile lists it in manifest.txt (written by describe()).
struct ListedEntry {
    ZipEntry entry;
    std::string content;
};
std::vector<ListedEntry> readManifest(const TempFolder& folder);

// A source over a file, read with pread.
class PosixFileSource final : public RandomAccessSource {
public:
    explicit PosixFileSource(const std::filesystem::path& path);
    ~PosixFileSource() override;
    PosixFileSource(const PosixFileSource&) = delete;
    PosixFileSource& operator=(const PosixFileSource&) = delete;
    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const override { return size_; }
    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t length) override;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Wraps a source: records a test failure for any read outside it, and answers every read with at
// most a few KiB, as a file read may, so that callers must cope with short reads.
class StrictSource final : public RandomAccessSource {
public:
    explicit StrictSource(RandomAccessSource& inner) : inner_(inner) {}
    std::uint64_t size() const override { return inner_.size(); }
    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t length) override;

private:
    RandomAccessSource& inner_;
};

// Reads the entry to its end with capacities that cycle through 1 byte to 1 MiB; returns the bytes
// or the first failure.
Result<std::string> readWhole(ZipEntryReader& reader);

}  // namespace tov::ziptest
