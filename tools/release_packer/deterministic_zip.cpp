/*
 * Streams entries into a ZIP file that holds no varying time or attribute data, so equal inputs
 * give equal archive bytes. addEntry writes a local header with zero CRC and sizes and deflates
 * the source in 64 KiB pieces, hashing it with CRC-32 and SHA-256. It then seeks back to fill in
 * the header and keeps a record of the entry. finish appends the central directory and the end
 * record built from those records. position_ follows every byte written through writeBytes and
 * gives each header's offset.
 */
#include "release_packer/deterministic_zip.h"

#include <zlib.h>

#include <array>
#include <limits>
#include <memory>

namespace tov::packer {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint16_t kVersionNeeded = 20;  // 2.0: Deflate
constexpr std::uint16_t kVersionMadeBy = 20;  // upper byte 0: MS-DOS attributes, all zero
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kFixedDosTime = 0;                         // 00:00:00
// DOS dates pack years since 1980 in bits 9-15, the month in bits 5-8 and the day in bits 0-4.
// Values 0, 1 and 1 give 0x21, which is 1 January 1980.
constexpr std::uint16_t kFixedDosDate = (0 << 9) | (1 << 5) | 1;   // 1980-01-01
// Where the CRC-32 and the two sizes sit in a local header; they are filled in after the data.
constexpr std::uint64_t kLocalHeaderSizesOffset = 14;
// 65536 bytes, used for both the input buffer and the compressed buffer of each entry.
constexpr std::size_t kBufferSize = 1 << 16;
// Sizes and offsets must fit the 32-bit fields: the archive carries no ZIP64 records.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Little-endian, like every ZIP field: 0x0201 is written as 0x01, then 0x02.
void put16(std::string& out, std::uint16_t value) {
    out += char(value & 0xff);
    out += char(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xff);
}

// The 12 bytes in the order ZIP headers hold them: CRC-32, compressed size, uncompressed size.
std::string sizesField(std::uint32_t crc32, std::uint32_t compressedSize, std::uint32_t size) {
    std::string field;
    put32(field, crc32);
    put32(field, compressedSize);
    put32(field, size);
    return field;
}

// Bit 11: the name is UTF-8. Set for names beyond ASCII only (a folder release's paths), so that
// unzip programs do not read them as code page 437; ASCII names keep the flags 0 they always had.
std::uint16_t nameFlags(std::string_view name) {
    constexpr std::uint16_t kUtf8Name = 0x0800;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return kUtf8Name;
    }
    return 0;
}

// The header is 30 fixed bytes, then the name. Signature, version, flags, method, time and date
// take 4+2+2+2+2+2 bytes before the 12 size bytes, hence kLocalHeaderSizesOffset 14.
std::string localHeader(std::string_view name, std::uint32_t crc32, std::uint32_t compressedSize, std::uint32_t size) {
    std::string header;
    put32(header, kLocalHeaderSignature);
    put16(header, kVersionNeeded);
    put16(header, nameFlags(name));
    put16(header, kMethodDeflate);
    put16(header, kFixedDosTime);
    put16(header, kFixedDosDate);
    header += sizesField(crc32, compressedSize, size);
    put16(header, std::uint16_t(name.size()));
    put16(header, 0);  // extra field length
    header += name;
    return header;
}

// Ends the zlib stream on every return once it is open, including addEntry's early error returns.
// open is set only after deflateInit2 succeeds.
struct DeflateStream {
    z_stream stream{};
    bool open = false;
    ~DeflateStream() {
        if (open) deflateEnd(&stream);
    }
};

}  // namespace

// Only this path advances position_, so position_ is the number of bytes appended since the output
// began.
Error DeterministicZipWriter::writeBytes(std::string_view bytes) {
    if (Error e = output_.write(bytes)) return e;
    position_ += bytes.size();
    return {};
}

Result<ZipEntrySummary> DeterministicZipWriter::addEntry(std::string_view name, gamekit::KitFile& source,
                                                         std::uint64_t maxSize) {
    // The name length must fit the header's 16-bit field: 1 to 65535 bytes.
    if (name.empty() || name.size() > std::numeric_limits<std::uint16_t>::max()) {
        return Error("zip entry name has an unusable length: " + std::string(name));
    }
    // This is checked before the header is written, so the offset recorded for the central
    // directory fits 32 bits.
    if (position_ > kMax32) return Error("archive is too large for a ZIP without ZIP64");
    const std::uint64_t headerOffset = position_;
    // The zeros are placeholders. The real CRC and sizes are patched in after the data, because
    // only then are they known.
    if (Error e = writeBytes(localHeader(name, 0, 0, 0))) return e;

    DeflateStream deflater;
    // Raw Deflate (negative window bits): the ZIP entry holds no zlib header or trailer.
    static constexpr int kWindowBits = -15;
    static constexpr int kMemoryLevel = 8;
    if (deflateInit2(&deflater.stream, Z_BEST_COMPRESSION, Z_DEFLATED, kWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return Error("zlib: cannot start compressing " + std::string(name));
    }
    deflater.open = true;

    auto input = std::make_unique<std::array<char, kBufferSize>>();
    auto compressed = std::make_unique<std::array<char, kBufferSize>>();
    gamekit::Sha256 hash;
    uLong crc = crc32(0, nullptr, 0);
    ZipEntrySummary summary;
    for (bool ended = false; !ended;) {
        Result<std::size_t> got = source.read(input->data(), input->size());
        if (!got) return got.error();
        // A read of 0 bytes marks the end. That pass still calls deflate with Z_FINISH on empty
        // input, which flushes the stream.
        ended = *got == 0;
        summary.size += *got;
        // This is checked after each read, so a source past maxSize is refused after at most one
        // extra buffer is read. The bytes already written stay in the output, and no record is
        // added.
        if (summary.size > maxSize) {
            return Error(source.path() + " is larger than " + std::to_string(maxSize) + " bytes");
        }
        hash.update(input->data(), *got);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(input->data()), uInt(*got));

        deflater.stream.next_in = reinterpret_cast<Bytef*>(input->data());
        deflater.stream.avail_in = uInt(*got);
        int status;
        // This loop drains deflate. A full output buffer may mean more output is pending, and when
        // finishing it repeats until Z_STREAM_END.
        do {
            deflater.stream.next_out = reinterpret_cast<Bytef*>(compressed->data());
            deflater.stream.avail_out = uInt(compressed->size());
            status = deflate(&deflater.stream, ended ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) return Error("zlib: compressing " + std::string(name) + " failed");
            const std::size_t produced = compressed->size() - deflater.stream.avail_out;
            summary.compressedSize += produced;
            if (Error e = writeBytes(std::string_view(compressed->data(), produced))) return e;
        } while (deflater.stream.avail_out == 0 || (ended && status != Z_STREAM_END));
    }
    summary.crc32 = std::uint32_t(crc);
    const gamekit::Sha256Digest digest = hash.finish();
    if (hash.failure()) return hash.failure();
    summary.sha256 = gamekit::digestText(digest);
    // Checked again here because the patched fields are 32 bits and later offsets must be too.
    if (summary.size > kMax32 || summary.compressedSize > kMax32 || position_ > kMax32) {
        return Error("archive is too large for a ZIP without ZIP64");
    }

    const std::uint64_t end = position_;
    // The patch goes through output_ directly, not writeBytes, so position_ stays at the end of
    // the data. The second seek returns the file there.
    if (Error e = output_.seek(headerOffset + kLocalHeaderSizesOffset)) return e;
    if (Error e = output_.write(sizesField(summary.crc32, std::uint32_t(summary.compressedSize),
                                           std::uint32_t(summary.size)))) {
        return e;
    }
    if (Error e = output_.seek(end)) return e;

    // The casts stay in range after the check above.
    entries_.push_back(CentralRecord{std::string(name), summary.crc32, std::uint32_t(summary.compressedSize),
                                     std::uint32_t(summary.size), std::uint32_t(headerOffset)});
    return summary;
}

// The directory is built in memory first, then written together with the end record.
Error DeterministicZipWriter::finish() {
    const std::uint64_t directoryOffset = position_;
    std::string directory;
    for (const CentralRecord& entry : entries_) {
        // Each entry is 46 fixed bytes, then the name. The fields repeat the local header's
        // values, with all attributes zero.
        put32(directory, kCentralHeaderSignature);
        put16(directory, kVersionMadeBy);
        put16(directory, kVersionNeeded);
        put16(directory, nameFlags(entry.name));
        put16(directory, kMethodDeflate);
        put16(directory, kFixedDosTime);
        put16(directory, kFixedDosDate);
        directory += sizesField(entry.crc32, entry.compressedSize, entry.size);
        put16(directory, std::uint16_t(entry.name.size()));
        put16(directory, 0);  // extra field length
        put16(directory, 0);  // comment length
        put16(directory, 0);  // disk number
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, entry.localHeaderOffset);
        directory += entry.name;
    }
    // The end record's offset and size fields are 32 bits, so everything before the end record
    // must stay within 4 GiB minus one.
    if (directoryOffset + directory.size() > kMax32) return Error("archive is too large for a ZIP without ZIP64");

    std::string endRecord;
    put32(endRecord, kEndRecordSignature);
    put16(endRecord, 0);  // this disk
    put16(endRecord, 0);  // disk of the central directory
    // The count of entries on this disk and in total; the two are equal in a single-disk archive.
    put16(endRecord, std::uint16_t(entries_.size()));
    put16(endRecord, std::uint16_t(entries_.size()));
    put32(endRecord, std::uint32_t(directory.size()));
    put32(endRecord, std::uint32_t(directoryOffset));
    put16(endRecord, 0);  // comment length
    if (Error e = writeBytes(directory)) return e;
    return writeBytes(endRecord);
}

}  // namespace tov::packer
