#include "base/zip_end_record.h"

#include <optional>
#include <vector>

#include "base/zip_errors.h"
#include "base/zip_format.h"

namespace tov {
namespace {

using namespace zipformat;

// The end record is the last record, possibly followed by a comment of up to 65535 bytes.
constexpr std::size_t kEndSearchWindow = kEndLength + kMaxCommentLength;

std::uint32_t signatureAt(const char* p) { return FieldReader(p).u32(); }

struct EndRecord {
    std::uint64_t offset = 0;  // of the record itself in the source
    std::uint64_t entryCount = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
};

// Scans back from the end for the last signature whose record and comment fit in the source.
Result<std::optional<EndRecord>> findEndRecord(RandomAccessSource& source) {
    const std::uint64_t size = source.size();
    if (size < kEndLength) return std::optional<EndRecord>();
    const std::size_t window = size < kEndSearchWindow ? static_cast<std::size_t>(size) : kEndSearchWindow;
    const std::uint64_t windowStart = size - window;
    std::vector<char> tail(window);
    Result<std::size_t> got = readFullyAt(source, windowStart, tail.data(), window);
    if (!got) return got.error();
    if (*got != window) return std::optional<EndRecord>();

    for (std::size_t i = window - kEndLength + 1; i-- > 0;) {
        if (signatureAt(&tail[i]) != kEndSignature) continue;
        FieldReader fields(&tail[i] + 4);
        fields.skip(4);  // disk numbers: multi-disk archives are not supported, so not looked at
        fields.u16();    // entries on this disk
        EndRecord record;
        record.offset = windowStart + i;
        record.entryCount = fields.u16();
        record.directorySize = fields.u32();
        record.directoryOffset = fields.u32();
        const std::size_t commentLength = fields.u16();
        // A comment that runs past the end means these bytes only happen to look like a signature.
        if (i + kEndLength + commentLength > window) continue;
        return std::optional<EndRecord>(record);
    }
    return std::optional<EndRecord>();
}

// The offset of the ZIP64 end record named by a locator directly before the end record, if any.
Result<std::optional<std::uint64_t>> findZip64EndRecord(RandomAccessSource& source,
                                                        std::uint64_t endOffset) {
    if (endOffset < kZip64LocatorLength) return std::optional<std::uint64_t>();
    char locator[kZip64LocatorLength];
    Result<std::size_t> got = readFullyAt(source, endOffset - kZip64LocatorLength, locator, sizeof locator);
    if (!got) return got.error();
    FieldReader fields(locator);
    if (fields.u32() != kZip64LocatorSignature) return std::optional<std::uint64_t>();
    const std::uint32_t recordDisk = fields.u32();
    const std::uint64_t recordOffset = fields.u64();
    const std::uint32_t diskCount = fields.u32();
    if (recordDisk != 0 || diskCount != 1) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(recordOffset);
}

Error readZip64EndRecord(RandomAccessSource& source, std::uint64_t offset, EndRecord& record) {
    char buffer[kZip64EndLength];
    Result<std::size_t> got = readFullyAt(source, offset, buffer, sizeof buffer);
    if (!got) return got.error();
    if (*got != sizeof buffer) return Error(kZipNotValid);
    FieldReader fields(buffer);
    if (fields.u32() != kZip64EndSignature) return Error(kZipNotValid);
    // Record size, versions made by and needed, disk numbers, entries on this disk.
    fields.skip(8 + 2 + 2 + 4 + 4 + 8);
    record.entryCount = fields.u64();
    record.directorySize = fields.u64();
    record.directoryOffset = fields.u64();
    return Error();
}

}  // namespace

Result<ZipDirectoryLocation> locateCentralDirectory(RandomAccessSource& source) {
    Result<std::optional<EndRecord>> found = findEndRecord(source);
    if (!found) return found.error();
    if (!found->has_value()) return Error(kZipNotValid);
    EndRecord record = **found;

    // Only a full field sends the reader to the ZIP64 records; without a locator the 32-bit
    // values stand (an archive may hold exactly 65535 entries).
    if (record.entryCount == kZip64Marker16 || record.directorySize == kZip64Marker32 ||
        record.directoryOffset == kZip64Marker32) {
        Result<std::optional<std::uint64_t>> zip64 = findZip64EndRecord(source, record.offset);
        if (!zip64) return zip64.error();
        if (zip64->has_value()) {
            if (Error e = readZip64EndRecord(source, **zip64, record)) return e;
        }
    }

    if (record.directoryOffset >= source.size()) return Error(kZipNotValid);
    return ZipDirectoryLocation{record.entryCount, record.directoryOffset};
}

}  // namespace tov
