#include "base/zip_entry_reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "base/zip_errors.h"
#include "base/zip_format.h"

namespace tov {
namespace {

using namespace zipformat;

// Compressed bytes are read through one buffer of this size, whatever the entry's size.
constexpr std::size_t kInputBufferSize = 64 * 1024;
// CRC-32 and two 32-bit sizes, after the optional signature: the shortest complete descriptor.
constexpr std::size_t kDescriptorWithSignature = 16;
constexpr std::size_t kDescriptorWithoutSignature = 12;

std::uint32_t updateCrc(std::uint32_t crc, const char* data, std::size_t length) {
    while (length > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(length, UINT_MAX));
        crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data), chunk));
        data += chunk;
        length -= chunk;
    }
    return crc;
}

}  // namespace

Result<ZipEntryReader> ZipEntryReader::open(RandomAccessSource& source, const ZipEntry& entry) {
    char header[kLocalHeaderLength];
    Result<std::size_t> got = readFullyAt(source, entry.localHeaderOffset, header, sizeof header);
    if (!got) return got.error();
    if (*got != sizeof header) return Error(kZipNotValid);
    FieldReader fields(header);
    if (fields.u32() != kLocalHeaderSignature) return Error(kZipNotValid);
    // Versions, flags, method, time, date, CRC-32 and sizes: the central directory's copies count.
    fields.skip(2 + 2 + 2 + 2 + 2 + 4 + 4 + 4);
    const std::uint64_t nameLength = fields.u16();
    const std::uint64_t extraLength = fields.u16();
    const std::uint64_t nameEnd = entry.localHeaderOffset + kLocalHeaderLength + nameLength;
    if (nameEnd < entry.localHeaderOffset || nameEnd > source.size()) return Error(kZipNotValid);

    if (entry.method != kZipMethodStored && entry.method != kZipMethodDeflate) {
        return Error(kZipUnsupportedMethod);
    }
    ZipEntryReader reader(source, entry, nameEnd + extraLength);
    if (entry.method == kZipMethodDeflate) {
        Result<std::unique_ptr<RawInflater>> inflater = RawInflater::create();
        if (!inflater) return inflater.error();
        reader.inflater_ = std::move(*inflater);
        reader.input_.resize(kInputBufferSize);
    }
    return reader;
}

ZipEntryReader::ZipEntryReader(RandomAccessSource& source, const ZipEntry& entry,
                               std::uint64_t dataOffset)
    : source_(&source),
      entry_(entry),
      dataOffset_(dataOffset),
      inputOffset_(dataOffset),
      inputRemaining_(entry.compressedSize) {}

Result<std::size_t> ZipEntryReader::read(char* buffer, std::size_t capacity) {
    if (failure_) return failure_;
    if (finished_) return std::size_t{0};
    if (capacity == 0) return Error("zip: read into an empty buffer");

    Result<std::size_t> got = entry_.method == kZipMethodStored ? readStored(buffer, capacity)
                                                                : readDeflated(buffer, capacity);
    if (!got) {
        failure_ = got.error();
        return failure_;
    }
    if (*got > 0) {
        // produced_ never exceeds the declared size, so the subtraction cannot wrap.
        if (*got > entry_.uncompressedSize - produced_) {
            failure_ = Error(kZipNotValid);
            return failure_;
        }
        crc_ = updateCrc(crc_, buffer, *got);
        produced_ += *got;
        return got;
    }
    if (Error e = checkEnd()) {
        failure_ = e;
        return failure_;
    }
    finished_ = true;
    return std::size_t{0};
}

// Stored data is the section of the declared compressed size, cut short where the source ends.
Result<std::size_t> ZipEntryReader::readStored(char* buffer, std::size_t capacity) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, inputRemaining_));
    if (want == 0) return std::size_t{0};
    Result<std::size_t> got = readFullyAt(*source_, inputOffset_, buffer, want);
    if (!got) return got;
    if (*got == 0) {
        inputRemaining_ = 0;
        return got;
    }
    inputOffset_ += *got;
    inputRemaining_ -= *got;
    return got;
}

Error ZipEntryReader::refillInput() {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), inputRemaining_));
    Result<std::size_t> got = want == 0 ? Result<std::size_t>(std::size_t{0})
                                        : readFullyAt(*source_, inputOffset_, input_.data(), want);
    if (!got) return got.error();
    if (*got == 0) {
        // Either the declared compressed size is used up or the source has ended.
        inputEnded_ = true;
        return Error();
    }
    inputOffset_ += *got;
    inputRemaining_ -= *got;
    inflater_->setInput(input_.data(), *got);
    return Error();
}

// Deflate data ends where its final block ends; compressed bytes left over are not looked at.
Result<std::size_t> ZipEntryReader::readDeflated(char* buffer, std::size_t capacity) {
    if (streamEnded_) return std::size_t{0};
    for (;;) {
        if (inflater_->inputEmpty() && !inputEnded_) {
            if (Error e = refillInput()) return e;
        }
        Result<RawInflater::Step> step = inflater_->inflate(buffer, capacity);
        if (!step) return step.error();
        if (step->streamEnded) streamEnded_ = true;
        if (step->produced > 0 || streamEnded_) return step->produced;
        // Nothing came out: zlib has taken what it was given and waits for more.
        if (inflater_->inputEmpty() && inputEnded_) return Error(kZipUnexpectedEof);
    }
}

Error ZipEntryReader::checkEnd() {
    if (produced_ != entry_.uncompressedSize) return Error(kZipUnexpectedEof);
    const bool hasDescriptor = (entry_.flags & kZipFlagDataDescriptor) != 0;
    if (hasDescriptor) {
        if (Error e = checkDataDescriptor()) return e;
    }
    // Without a descriptor, a directory CRC-32 of 0 is taken as "not recorded".
    if ((hasDescriptor || entry_.crc32 != 0) && crc_ != entry_.crc32) return Error(kZipChecksumError);
    return Error();
}

// The descriptor follows the declared compressed size. Its sizes may be 32 or 64 bits wide and
// the directory already gave them, so only its CRC-32 is compared.
Error ZipEntryReader::checkDataDescriptor() {
    const std::uint64_t offset = dataOffset_ + entry_.compressedSize;
    if (offset < dataOffset_) return Error(kZipUnexpectedEof);  // lies beyond any source
    char descriptor[kDescriptorWithSignature];
    Result<std::size_t> got = readFullyAt(*source_, offset, descriptor, sizeof descriptor);
    if (!got) return got.error();
    if (*got < 4) return Error(kZipUnexpectedEof);
    FieldReader fields(descriptor);
    const bool hasSignature = fields.u32() == kDataDescriptorSignature;
    const std::size_t needed = hasSignature ? kDescriptorWithSignature : kDescriptorWithoutSignature;
    if (*got < needed) return Error(kZipUnexpectedEof);
    const std::uint32_t crc = hasSignature ? fields.u32() : FieldReader(descriptor).u32();
    if (crc != entry_.crc32) return Error(kZipChecksumError);
    return Error();
}

}  // namespace tov
