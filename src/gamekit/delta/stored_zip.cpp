/*
 * Produces the bytes of a ZIP archive whose entries are all stored. plan fixes each entry's header
 * and data offsets from the names and sizes alone. The caller then writes each entry's data and
 * sets its crc32 through entries(). Only after that may it ask for localHeader(i) and
 * centralDirectoryAndEnd(), because both embed the CRC-32. No ZIP64 record is written, so every
 * offset and size is checked to fit the format's 32-bit fields.
 */
#include "gamekit/delta/stored_zip.h"

#include <limits>

namespace tov::gamekit {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint16_t kVersionNeeded = 10;  // 1.0: stored
constexpr std::uint16_t kVersionMadeBy = 20;  // upper byte 0: MS-DOS attributes, all zero
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kFixedDosTime = 0;                        // 00:00:00
constexpr std::uint16_t kFixedDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint64_t kLocalHeaderFixedSize = 30;
constexpr std::uint64_t kCentralHeaderFixedSize = 46;
constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Little-endian, as every ZIP field is; only the low 16 bits of value are written.
void put16(std::string& out, std::uint64_t value) {
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xff);
}

// The fields a local and a central header share, from "version needed" to the name's length.
void putCommon(std::string& out, const StoredZipEntry& entry) {
    put16(out, kVersionNeeded);
    put16(out, 0);  // flags
    put16(out, kMethodStored);
    put16(out, kFixedDosTime);
    put16(out, kFixedDosDate);
    put32(out, entry.crc32);
    put32(out, entry.size);  // compressed size: the same, stored
    put32(out, entry.size);
    put16(out, entry.name.size());
    put16(out, 0);  // extra field length
}

}  // namespace

Result<StoredZipLayout> StoredZipLayout::plan(const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
    StoredZipLayout layout;
    std::uint64_t offset = 0, central = 0;
    // For example, {"a.exe", 100} then {"b.exe", 200}: a's header is at 0 and its data at
    // 0+30+5=35, ending at 135. b's header is at 135 and its data at 170, ending at 370. The
    // central directory is 2×(46+5)=102 bytes at 370, so the archive is 370+102+22=494 bytes.
    for (const auto& [name, size] : entries) {
        if (name.empty() || name.size() > std::numeric_limits<std::uint16_t>::max()) {
            return Error("zip entry name has an unusable length: " + name);
        }
        // Each size is refused alone before it is added, so the 64-bit sums below cannot wrap.
        if (size > kMax32) return Error("zip entry " + name + " is too large for a ZIP without ZIP64");
        StoredZipEntry entry{.name = name, .size = size, .headerOffset = offset};
        entry.dataOffset = offset + kLocalHeaderFixedSize + name.size();
        offset = entry.dataOffset + size;
        central += kCentralHeaderFixedSize + name.size();
        layout.entries_.push_back(std::move(entry));
        // Checked after every entry, because each headerOffset must fit the central header's
        // 32-bit offset field.
        if (offset > kMax32) return Error("archive is too large for a ZIP without ZIP64");
    }
    layout.centralOffset_ = offset;
    layout.archiveSize_ = offset + central + kEndRecordSize;
    // The end record holds the central directory's offset and size in 32 bits; keeping the whole
    // archive below 4 GiB covers both.
    if (layout.archiveSize_ > kMax32) return Error("archive is too large for a ZIP without ZIP64");
    return layout;
}

std::string StoredZipLayout::localHeader(std::size_t i) const {
    // at() throws for an index past the planned entries.
    const StoredZipEntry& entry = entries_.at(i);
    std::string header;
    put32(header, kLocalHeaderSignature);
    putCommon(header, entry);
    header += entry.name;
    return header;
}

std::string StoredZipLayout::centralDirectoryAndEnd() const {
    std::string out;
    for (const StoredZipEntry& entry : entries_) {
        put32(out, kCentralHeaderSignature);
        put16(out, kVersionMadeBy);
        putCommon(out, entry);
        put16(out, 0);  // comment length
        put16(out, 0);  // disk number
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, entry.headerOffset);
        out += entry.name;
    }
    // Taken before the end record is appended, so the size field counts only the central headers.
    const std::uint64_t centralSize = out.size();
    put32(out, kEndRecordSignature);
    put16(out, 0);  // this disk
    put16(out, 0);  // disk of the central directory
    // The entry count on this disk, then in total; they are the same because the archive is on one
    // disk.
    put16(out, entries_.size());
    put16(out, entries_.size());
    put32(out, centralSize);
    put32(out, centralOffset_);
    put16(out, 0);  // comment length
    return out;
}

}  // namespace tov::gamekit
