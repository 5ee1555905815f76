#pragma once
// A ZIP archive read through its central directory, over any random-access source: stored and
// Deflate entries, ZIP64 included.
//
//   MemorySource source(bytes);
//   Result<ZipArchive> archive = ZipArchive::open(source);
//   for (std::size_t i = 0; i < archive->entries().size(); ++i) {
//       Result<ZipEntryReader> entry = archive->openEntry(i);
//       ... entry->read(buffer, sizeof buffer) until it returns 0 ...
//   }
//
// Whatever the bytes, the reader neither reads outside the source nor reserves memory for what a
// header merely claims; failures carry the texts of base/zip_errors.h.

#include <cstddef>
#include <vector>

#include "base/random_access_source.h"
#include "base/result.h"
#include "base/zip_entry.h"
#include "base/zip_entry_reader.h"
#include "base/zip_errors.h"

namespace tov {

class ZipArchive {
public:
    // Reads the end records and the whole central directory. Fails with kZipNotValid for anything
    // that is not a readable ZIP archive. Entries with unsafe names (absolute, "..", backslashes)
    // are listed like any other. `source` must outlive the archive and its entry readers.
    static Result<ZipArchive> open(RandomAccessSource& source);

    // In central-directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }

    // See ZipEntryReader::open for the checks made here.
    Result<ZipEntryReader> openEntry(std::size_t index) const;

private:
    ZipArchive(RandomAccessSource& source, std::vector<ZipEntry> entries)
        : source_(&source), entries_(std::move(entries)) {}

    RandomAccessSource* source_;
    std::vector<ZipEntry> entries_;
};

}  // namespace tov
