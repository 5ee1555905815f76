#pragma once
// The ZIP reader's random-access source over an open file of the kit.

#include <cstdint>

#include "base/random_access_source.h"
#include "gamekit/platform/kit_file.h"

namespace tov::packer {

class KitFileSource final : public RandomAccessSource {
public:
    // `file` must outlive the source; its size is taken once.
    static Result<KitFileSource> over(gamekit::KitFile& file) {
        Result<std::uint64_t> size = file.size();
        if (!size) return size.error();
        return KitFileSource(file, *size);
    }

    std::uint64_t size() const override { return size_; }

    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t length) override {
        if (Error e = file_->seek(offset)) return e;
        return file_->read(buffer, length);
    }

private:
    KitFileSource(gamekit::KitFile& file, std::uint64_t size) : file_(&file), size_(size) {}

    gamekit::KitFile* file_;
    std::uint64_t size_;
};

}  // namespace tov::packer
