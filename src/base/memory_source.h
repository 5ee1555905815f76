#pragma once
// A random-access source over bytes in memory, which the caller keeps alive while it is used.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/random_access_source.h"

namespace tov {

class MemorySource final : public RandomAccessSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t size() const override { return bytes_.size(); }

    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t length) override {
        if (offset >= bytes_.size()) return std::size_t{0};
        const std::size_t start = static_cast<std::size_t>(offset);
        const std::size_t count = std::min(length, bytes_.size() - start);
        if (count > 0) std::memcpy(buffer, bytes_.data() + start, count);
        return count;
    }

private:
    std::string_view bytes_;
};

}  // namespace tov
