#pragma once
// Bytes that can be read at any offset: an archive file, or a buffer in memory.

#include <cstddef>
#include <cstdint>

#include "base/result.h"

namespace tov {

class RandomAccessSource {
public:
    virtual ~RandomAccessSource() = default;

    // The number of bytes in the source; it does not change while the source is in use.
    virtual std::uint64_t size() const = 0;

    // Reads up to `length` bytes starting at `offset` into `buffer` and returns how many were read.
    // Callers keep `offset + length` within size(); fewer bytes than asked mean the source ended.
    virtual Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t length) = 0;
};

// Reads until `length` bytes are in `buffer` or the source ends, and returns the count read.
// The source is never asked for bytes past its end, so an offset beyond it simply reads nothing.
Result<std::size_t> readFullyAt(RandomAccessSource& source, std::uint64_t offset, char* buffer,
                                std::size_t length);

}  // namespace tov
