#pragma once
// SHA-256 (FIPS 180-4), fed in pieces, so a file of any size is hashed through a fixed buffer.
// Portable, so the release packer can hash on a build machine without the Windows library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tov::gamekit {

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The 32-byte digest; the object is spent afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    void compressBlock(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// The digest as 64 lower-case hexadecimal digits: the form the install job requires.
std::string digestText(const std::array<std::uint8_t, 32>& digest);

// The digest text of `bytes`.
std::string sha256Text(std::string_view bytes);

}  // namespace tov::gamekit
