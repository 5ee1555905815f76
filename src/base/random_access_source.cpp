#include "base/random_access_source.h"

#include <algorithm>

namespace tov {

Result<std::size_t> readFullyAt(RandomAccessSource& source, std::uint64_t offset, char* buffer,
                                std::size_t length) {
    const std::uint64_t size = source.size();
    if (offset >= size) return std::size_t{0};
    const std::uint64_t available = size - offset;
    if (available < length) length = static_cast<std::size_t>(available);

    std::size_t done = 0;
    while (done < length) {
        Result<std::size_t> got = source.readAt(offset + done, buffer + done, length - done);
        if (!got) return got.error();
        // A source that returns nothing has ended early; stop instead of asking forever.
        if (*got == 0) break;
        done += std::min(*got, length - done);
    }
    return done;
}

}  // namespace tov
