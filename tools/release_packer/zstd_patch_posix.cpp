#include "release_packer/zstd_patch.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

namespace tov::packer {
namespace {

// The settings of `zstd --patch-from -19 --long`: the slowest levels gain little more on
// executables and take far longer on large ones.
constexpr int kLevel = 19;
constexpr int kMinWindowLog = 10;
constexpr int kMaxWindowLog = 30;  // covers an executable at the launcher's limit
// The zstd program compresses in jobs, its long-distance matches found over the whole input by one
// thread and each job parsed by a worker. Compressed in one piece instead, a game of 200 MiB made a
// patch of 45 MB where the jobs make 12 MB. The frame is the same for any number of workers, so
// one worker keeps the packer's output reproducible on every machine.
constexpr int kWorkers = 1;

struct CompressorDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DecompressorDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// As the zstd program chooses it: one more than the highest bit of the larger file's size, so
// that a byte of the new file reaches its counterpart at the same place in the previous one.
int windowLogFor(std::size_t largerFile) {
    int highestBit = 0;
    while (largerFile >> (highestBit + 1)) ++highestBit;
    return std::clamp(highestBit + 1, kMinWindowLog, kMaxWindowLog);
}

Error zstdError(const char* step, std::size_t code) {
    return Error(std::string("zstd patch: ") + step + ": " + ZSTD_getErrorName(code));
}

Error checkPatch(std::string_view previous, std::string_view next, const std::string& patch) {
    std::unique_ptr<ZSTD_DCtx, DecompressorDeleter> decoder(ZSTD_createDCtx());
    if (!decoder) return Error("zstd patch: no memory for the decoder");
    // Pages that the decoder writes are all it uses: the buffer is not filled first.
    const auto rebuilt = std::make_unique_for_overwrite<char[]>(next.size() + 1);
    std::size_t status = ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax, kMaxWindowLog + 1);
    if (!ZSTD_isError(status)) status = ZSTD_DCtx_refPrefix(decoder.get(), previous.data(), previous.size());
    if (!ZSTD_isError(status)) status = ZSTD_decompressDCtx(decoder.get(), rebuilt.get(), next.size(), patch.data(), patch.size());
    if (ZSTD_isError(status)) return zstdError("decoding the patch again", status);
    if (status != next.size() || std::string_view(rebuilt.get(), status) != next) {
        return Error("zstd patch: the patch does not rebuild the new file");
    }
    return {};
}

}  // namespace

bool canMakeZstdPatches() { return true; }

Result<std::string> makeZstdPatch(std::string_view previous, std::string_view next) {
    std::unique_ptr<ZSTD_CCtx, CompressorDeleter> encoder(ZSTD_createCCtx());
    if (!encoder) return Error("zstd patch: no memory for the encoder");
    ZSTD_CCtx* const c = encoder.get();
    const struct {
        ZSTD_cParameter parameter;
        int value;
    } settings[] = {
        {ZSTD_c_compressionLevel, kLevel},
        {ZSTD_c_windowLog, windowLogFor(std::max(previous.size(), next.size()))},
        {ZSTD_c_enableLongDistanceMatching, 1},
        {ZSTD_c_nbWorkers, kWorkers},
        {ZSTD_c_checksumFlag, 1},
        {ZSTD_c_contentSizeFlag, 1},
    };
    for (const auto& setting : settings) {
        const std::size_t status = ZSTD_CCtx_setParameter(c, setting.parameter, setting.value);
        if (ZSTD_isError(status)) return zstdError("setting a parameter", status);
    }
    std::size_t status = ZSTD_CCtx_refPrefix(c, previous.data(), previous.size());
    if (ZSTD_isError(status)) return zstdError("referencing the previous file", status);
    const std::size_t bound = ZSTD_compressBound(next.size());
    const auto buffer = std::make_unique_for_overwrite<char[]>(bound);
    status = ZSTD_compress2(c, buffer.get(), bound, next.data(), next.size());
    if (ZSTD_isError(status)) return zstdError("compressing", status);
    std::string patch(buffer.get(), status);
    if (Error e = checkPatch(previous, next, patch)) return e;
    return patch;
}

}  // namespace tov::packer
