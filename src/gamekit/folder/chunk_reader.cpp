/*
 * Turns a stored chunk or a chunk patch into the chunk's bytes and accepts them only if every
 * check against the index entry passes. Both public functions use decode, which checks the frame's
 * shape and its stated size before allocating. It then decodes, with the source chunk as the
 * prefix for a patch, and compares the SHA-256 with the chunk's name.
 */
#include "gamekit/folder/chunk_reader.h"

#include <zstd.h>

#include <memory>
#include <string>

#include "gamekit/trust/sha256.h"

namespace tov::gamekit {
namespace {

struct DecoderDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// Names the chunk by its digest so the text identifies which store file failed.
Error corrupt(const IndexedChunk& expected, const std::string& why) {
    return Error("chunk " + digestHex(expected.sha256) + " " + why).withKind(ErrorKind::corrupt);
}

Error decode(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> prefix, const IndexedChunk& expected,
             std::vector<std::uint8_t>& bytes) {
    // Exactly one frame, which states the size the index gives: a second frame or trailing bytes
    // are not the packer's.
    const std::size_t frameSize = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
    if (ZSTD_isError(frameSize)) return corrupt(expected, std::string("is not a zstd frame: ") + ZSTD_getErrorName(frameSize));
    // ZSTD_findFrameCompressedSize measures only the first frame, so a shorter result means more
    // data follows it.
    if (frameSize != frame.size()) return corrupt(expected, "has bytes after its zstd frame");
    const unsigned long long contentSize = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (contentSize == ZSTD_CONTENTSIZE_UNKNOWN || contentSize == ZSTD_CONTENTSIZE_ERROR) {
        return corrupt(expected, "has a zstd frame that does not state its size");
    }
    // Compared before bytes is resized, so a frame that claims a huge size never causes that
    // allocation.
    if (contentSize != expected.size) {
        return corrupt(expected, "holds " + std::to_string(contentSize) + " bytes, not " + std::to_string(expected.size));
    }
    std::unique_ptr<ZSTD_DCtx, DecoderDeleter> decoder(ZSTD_createDCtx());
    if (!decoder) return Error("zstd: no memory for the decoder");
    // Caps the window the frame may ask for, which bounds the decoder's memory. Each later step
    // runs only if status still holds no error, so one check reports whichever step failed.
    std::size_t status = ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax, kChunkWindowLogMax);
    if (!ZSTD_isError(status) && !prefix.empty()) status = ZSTD_DCtx_refPrefix(decoder.get(), prefix.data(), prefix.size());
    bytes.resize(expected.size);
    if (!ZSTD_isError(status)) status = ZSTD_decompressDCtx(decoder.get(), bytes.data(), bytes.size(), frame.data(), frame.size());
    if (ZSTD_isError(status)) return corrupt(expected, std::string("does not decode: ") + ZSTD_getErrorName(status));
    // ZSTD_decompressDCtx returns the number of bytes written, which must match the index exactly.
    if (status != expected.size) return corrupt(expected, "decodes to " + std::to_string(status) + " bytes, not " + std::to_string(expected.size));
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    const Sha256Digest digest = hash.finish();
    // A hashing failure is returned as is, not as corrupt, before the digest is trusted.
    if (hash.failure()) return hash.failure();
    if (digest != expected.sha256) return corrupt(expected, "holds other bytes (their SHA-256 is " + digestHex(digest) + ")");
    return {};
}

}  // namespace

Error readStoredChunk(std::span<const std::uint8_t> stored, const IndexedChunk& expected, std::vector<std::uint8_t>& bytes) {
    return decode(stored, {}, expected, bytes);
}

Error readPatchedChunk(std::span<const std::uint8_t> patch, std::span<const std::uint8_t> from, const IndexedChunk& expected,
                       std::vector<std::uint8_t>& bytes) {
    return decode(patch, from, expected, bytes);
}

}  // namespace tov::gamekit
