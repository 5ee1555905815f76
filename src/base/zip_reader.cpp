/*
 * Finds the central directory from the end records, reads all of its entry records, and then opens
 * entry readers by index over the same source.
 */
#include "base/zip_reader.h"

#include "base/zip_central_directory.h"
#include "base/zip_end_record.h"

namespace tov {

Result<ZipArchive> ZipArchive::open(RandomAccessSource& source) {
    Result<ZipDirectoryLocation> where = locateCentralDirectory(source);
    if (!where) return where.error();
    Result<std::vector<ZipEntry>> entries = readCentralDirectory(source, *where);
    if (!entries) return entries.error();
    return ZipArchive(source, std::move(*entries));
}

Result<ZipEntryReader> ZipArchive::openEntry(std::size_t index) const {
    // An index past the end fails with its own text, which is not one of those in
    // base/zip_errors.h.
    if (index >= entries_.size()) return Error("zip: no entry with this index");
    return ZipEntryReader::open(*source_, entries_[index]);
}

}  // namespace tov
