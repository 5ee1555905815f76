#include "base/zip_central_directory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/zip_errors.h"
#include "base/zip_format.h"

namespace tov {
namespace {

using namespace zipformat;

// The directory is read front to back through one fixed buffer.
constexpr std::size_t kDirectoryBufferSize = 64 * 1024;

class SequentialReader {
public:
    SequentialReader(RandomAccessSource& source, std::uint64_t offset)
        : source_(source), position_(offset), buffer_(kDirectoryBufferSize) {}

    // Fills `out` with the next `length` bytes; returns fewer only where the source ends.
    Result<std::size_t> read(char* out, std::size_t length) {
        std::size_t done = 0;
        while (done < length) {
            if (start_ == end_) {
                Result<std::size_t> got = readFullyAt(source_, position_, buffer_.data(), buffer_.size());
                if (!got) return got.error();
                if (*got == 0) break;
                position_ += *got;
                start_ = 0;
                end_ = *got;
            }
            const std::size_t count = std::min(length - done, end_ - start_);
            std::memcpy(out + done, buffer_.data() + start_, count);
            start_ += count;
            done += count;
        }
        return done;
    }

private:
    RandomAccessSource& source_;
    std::uint64_t position_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// Takes the 64-bit values from the ZIP64 extra field for exactly those 32-bit fields that are
// full, in the order the format lists them. Returns false when a needed value is missing.
bool applyZip64Extra(std::string_view extra, ZipEntry& entry) {
    bool needUncompressed = entry.uncompressedSize == kZip64Marker32;
    bool needCompressed = entry.compressedSize == kZip64Marker32;
    bool needOffset = entry.localHeaderOffset == kZip64Marker32;

    while (extra.size() >= 4) {
        FieldReader header(extra.data());
        const std::uint16_t id = header.u16();
        const std::size_t length = header.u16();
        extra.remove_prefix(4);
        if (length > extra.size()) break;  // a damaged extra area is ignored, as other readers do
        std::string_view field = extra.substr(0, length);
        extra.remove_prefix(length);
        if (id != kZip64ExtraId) continue;

        auto take = [&field](std::uint64_t& value) {
            if (field.size() < 8) return false;
            value = FieldReader(field.data()).u64();
            field.remove_prefix(8);
            return true;
        };
        if (needUncompressed) {
            needUncompressed = false;
            if (!take(entry.uncompressedSize)) return false;
        }
        if (needCompressed) {
            needCompressed = false;
            if (!take(entry.compressedSize)) return false;
        }
        if (needOffset) {
            needOffset = false;
            if (!take(entry.localHeaderOffset)) return false;
        }
    }
    // An uncompressed size of exactly 0xFFFFFFFF is plausible in an old archive; a compressed size
    // or offset of that value without a ZIP64 field is not.
    return !needCompressed && !needOffset;
}

enum class RecordOutcome { kEntry, kNoRecord };

Result<RecordOutcome> readRecord(SequentialReader& reader, std::string& variable, ZipEntry& entry) {
    char fixed[kCentralHeaderLength];
    Result<std::size_t> got = reader.read(fixed, sizeof fixed);
    if (!got) return got.error();
    if (*got != sizeof fixed) return RecordOutcome::kNoRecord;

    FieldReader fields(fixed);
    if (fields.u32() != kCentralHeaderSignature) return RecordOutcome::kNoRecord;
    fields.skip(2 + 2);  // versions made by and needed
    entry.flags = fields.u16();
    entry.method = fields.u16();
    fields.skip(2 + 2);  // modification time and date
    entry.crc32 = fields.u32();
    entry.compressedSize = fields.u32();
    entry.uncompressedSize = fields.u32();
    const std::size_t nameLength = fields.u16();
    const std::size_t extraLength = fields.u16();
    const std::size_t commentLength = fields.u16();
    fields.skip(2 + 2 + 4);  // disk number, internal and external attributes
    entry.localHeaderOffset = fields.u32();

    // At most 3 * 65535 bytes, whatever the record says.
    variable.resize(nameLength + extraLength + commentLength);
    got = reader.read(variable.data(), variable.size());
    if (!got) return got.error();
    if (*got != variable.size()) return RecordOutcome::kNoRecord;
    entry.name.assign(variable, 0, nameLength);
    if (!applyZip64Extra(std::string_view(variable).substr(nameLength, extraLength), entry)) {
        return RecordOutcome::kNoRecord;
    }
    return RecordOutcome::kEntry;
}

// The 16-bit count of a plain end record wraps when an archive has more than 65535 entries
// without ZIP64 records, so only the low 16 bits are compared.
bool countMatches(std::size_t read, std::uint64_t declared) {
    return static_cast<std::uint16_t>(read) == static_cast<std::uint16_t>(declared);
}

}  // namespace

Result<std::vector<ZipEntry>> readCentralDirectory(RandomAccessSource& source,
                                                   const ZipDirectoryLocation& where) {
    SequentialReader reader(source, where.offset);
    std::vector<ZipEntry> entries;
    std::string variable;
    for (;;) {
        ZipEntry entry;
        Result<RecordOutcome> outcome = readRecord(reader, variable, entry);
        if (!outcome) return outcome.error();
        if (*outcome == RecordOutcome::kNoRecord) break;
        entries.push_back(std::move(entry));
    }
    if (!countMatches(entries.size(), where.entryCount)) return Error(kZipNotValid);
    return entries;
}

}  // namespace tov
