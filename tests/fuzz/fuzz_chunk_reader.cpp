// Any bytes from a chunk store, read as a chunk or as a patch of a chunk, must not crash, hang or
// take memory beyond the size the index gives; every failure is of kind corrupt, and bytes that
// decode are accepted exactly when their SHA-256 is the chunk's name.
//
// Input: 3 bytes of the size the index gives (up to 256 KiB), 1 byte choosing chunk or patch,
// then the store file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gamekit/folder/chunk_reader.h"
#include "gamekit/trust/sha256.h"

namespace {

constexpr std::size_t kHeader = 4;
constexpr std::uint32_t kMaxSize = 256 * 1024;

tov::Error read(bool patch, std::span<const std::uint8_t> stored, const tov::IndexedChunk& expected, std::vector<std::uint8_t>& bytes) {
    // The prefix a patch is read against: a fixed, varied chunk.
    static const std::vector<std::uint8_t> prefix = [] {
        std::vector<std::uint8_t> bytes(4096);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 2654435761u >> 13);
        return bytes;
    }();
    return patch ? tov::gamekit::readPatchedChunk(stored, prefix, expected, bytes) : tov::gamekit::readStoredChunk(stored, expected, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    tov::IndexedChunk expected;
    expected.size = (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16) % (kMaxSize + 1);
    const bool patch = data[3] & 1;
    const std::span<const std::uint8_t> stored(data + kHeader, size - kHeader);
    std::vector<std::uint8_t> bytes;
    tov::Error e = read(patch, stored, expected, bytes);
    if (!e) std::abort();  // the all-zero name is no chunk's
    if (e.kind() != tov::ErrorKind::corrupt) std::abort();
    if (bytes.size() != expected.size || e.text().find("holds other bytes") == std::string::npos) return 0;
    // Bytes that decoded: named by their own SHA-256 they are accepted, and read the same again.
    tov::gamekit::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    expected.sha256 = hash.finish();
    std::vector<std::uint8_t> again;
    if (read(patch, stored, expected, again) || again != bytes) std::abort();
    return 0;
}
