#pragma once
// Streams one entry's uncompressed bytes out of a ZIP archive and checks them against the entry's
// central-directory record: size, CRC-32 and, where present, the data descriptor.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/random_access_source.h"
#include "base/raw_inflater.h"
#include "base/result.h"
#include "base/zip_entry.h"

namespace tov {

class ZipEntryReader {
public:
    // Checks the entry's local header (kZipNotValid when its signature is wrong or it and the name
    // do not fit in the source) and its method (kZipUnsupportedMethod unless stored or Deflate).
    // `source` must outlive the reader.
    static Result<ZipEntryReader> open(RandomAccessSource& source, const ZipEntry& entry);

    // Puts the next uncompressed bytes into `buffer` and returns how many; returns 0 once the data
    // has ended and passed every check. Failures: kZipNotValid for more bytes than declared,
    // kZipUnexpectedEof for fewer or for data or a descriptor cut off by the end of the source,
    // kZipChecksumError, kZipCorruptDeflate, or the source's own read error unchanged. After a
    // failure every further read returns the same failure. `capacity` must not be 0.
    Result<std::size_t> read(char* buffer, std::size_t capacity);

private:
    ZipEntryReader(RandomAccessSource& source, const ZipEntry& entry, std::uint64_t dataOffset);

    Result<std::size_t> readStored(char* buffer, std::size_t capacity);
    Result<std::size_t> readDeflated(char* buffer, std::size_t capacity);
    Error refillInput();
    Error checkEnd();
    Error checkDataDescriptor();

    RandomAccessSource* source_;
    ZipEntry entry_;
    std::uint64_t dataOffset_;
    // The part of the compressed data not yet read from the source.
    std::uint64_t inputOffset_;
    std::uint64_t inputRemaining_;
    bool inputEnded_ = false;

    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;

    // Deflate only.
    std::unique_ptr<RawInflater> inflater_;
    std::vector<char> input_;
    bool streamEnded_ = false;

    Error failure_;
    bool finished_ = false;
};

}  // namespace tov
