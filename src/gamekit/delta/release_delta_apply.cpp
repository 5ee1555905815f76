/*
 * Rebuilds a release's archive from a delta file and the executables already in the game folder.
 * rebuildInto parses the delta, checks each entry against the release's expected size and SHA-256,
 * and opens and verifies every previous file. It then lays out a stored zip in a part file and
 * decodes each entry's Zstandard patch straight into its slot, using the previous file as the
 * prefix. Each result's SHA-256 is checked before the CRCs, local headers and central directory
 * are filled in. For a rewritten patch, the previous file is first turned into the prediction in a
 * copy-on-write view and its digest compared with the packer's; applyReleaseDelta adds stale-file
 * removal and the final rename.
 */
#include "gamekit/delta/release_delta_apply.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "gamekit/delta/copy_on_write_view.h"
#include "gamekit/delta/delta_container.h"
#include "gamekit/delta/mapped_file.h"
#include "gamekit/delta/reference_rewrite.h"
#include "gamekit/delta/region_map.h"
#include "gamekit/delta/stored_zip.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {
namespace {

// The largest window a patch may ask for: both executables at their largest fit in it.
constexpr int kMaxWindowLog = 31;
// zlib's crc32_z takes any length, but the hash and the CRC are fed in slices so that neither
// call runs for long on one piece.
constexpr std::size_t kSlice = std::size_t(1) << 24;

Error refusal(std::string_view cause, const std::string& detail) { return Error(std::string(cause) + ": " + detail); }

struct DecoderDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using Decoder = std::unique_ptr<ZSTD_DCtx, DecoderDeleter>;

// Returns an empty string when the hash reports a failure; rebuildInto checks for that on the
// whole archive.
std::string digestOf(std::string_view bytes) {
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) hash.update(bytes.substr(at, kSlice));
    const Sha256Digest digest = hash.finish();
    return hash.failure() ? std::string() : digestText(digest);
}

std::uint32_t crcOf(std::string_view bytes) {
    // crc32_z with a null buffer returns the initial CRC, which each slice then extends.
    uLong crc = crc32_z(0, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
        const std::string_view slice = bytes.substr(at, kSlice);
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(slice.data()), slice.size());
    }
    return std::uint32_t(crc);
}

// A previous executable: mapped read-only, or copy-on-write when a rewritten patch predicts it.
struct PreviousExecutable {
    // openPrevious fills exactly one of these: view for a rewritten patch, mapped otherwise.
    // bytes() prefers the view, so after predict it returns the rewritten bytes.
    std::optional<MappedFile> mapped;
    std::optional<CopyOnWriteView> view;
    std::string_view bytes() const { return view ? view->bytes() : mapped ? mapped->bytes() : std::string_view(); }
};

// Rewrites the previous executable, in its copy-on-write view, into the prediction that the
// packer made the patch against.
Error predict(const DeltaEntry& entry, PreviousExecutable& previous, std::string_view delta) {
    const std::string what = "the prediction of " + entry.name;
    Result<RegionMap> map = decodeRegionMap(delta.substr(std::size_t(entry.mapOffset), std::size_t(entry.mapSize)));
    if (!map) return refusal(kDeltaPatchFailed, what + ": " + map.error().text());
    // The rewrite writes through the copy-on-write view, so the game folder's file keeps its bytes
    // while this process sees the prediction.
    Result<RewriteOutcome> rewritten = rewriteReferences(previous.view->data(), std::size_t(previous.view->size()), *map);
    if (!rewritten) return refusal(kDeltaPatchFailed, what + ": " + rewritten.error().text());
    // The digest reads the same view after the rewrite, over the span the rewrite reported. A
    // mismatch stops here, before any patch is decoded against a prefix that differs from the
    // packer's.
    const Sha256Digest digest = predictionDigest(previous.bytes(), rewritten->span);
    if (digest != entry.predictedSha256) {
        return refusal(kDeltaPatchFailed, what + " has SHA-256 " + digestText(digest) + ", the packer's had " +
                                              digestText(entry.predictedSha256));
    }
    return {};
}

// The entry's new file, produced into `out` (exactly entry.newSize bytes) from the previous file.
Error rebuild(const DeltaEntry& entry, PreviousExecutable& previousFile, std::string_view delta, char* out) {
    const std::string_view previous = previousFile.bytes();
    if (entry.kind == DeltaKind::Unchanged) {
        // An unchanged entry is a straight copy of the previous bytes; the empty check skips
        // memcpy when there is nothing to copy.
        if (!previous.empty()) std::memcpy(out, previous.data(), previous.size());
        return {};
    }
    if (entry.kind == DeltaKind::RewrittenZstdPatch) {
        // The prediction must be in place before refPrefix below, because the prefix is these same
        // bytes.
        if (Error e = predict(entry, previousFile, delta)) return e;
    }
    const std::string_view patch = delta.substr(std::size_t(entry.frameOffset), std::size_t(entry.frameSize));
    const std::string what = "the patch of " + entry.name;
    // The compressed frame size must equal the slice length, so trailing data or a second frame is
    // refused.
    if (ZSTD_findFrameCompressedSize(patch.data(), patch.size()) != patch.size()) {
        return refusal(kDeltaPatchFailed, what + " is not one whole Zstandard frame");
    }
    const unsigned long long declared = ZSTD_getFrameContentSize(patch.data(), patch.size());
    // The frame's declared content size must match newSize, since decompression writes into
    // exactly that many bytes of the slot.
    if (declared != entry.newSize) return refusal(kDeltaPatchFailed, what + " does not declare the new file's size");
    Decoder decoder(ZSTD_createDCtx());
    if (!decoder) return refusal(kDeltaPatchFailed, "no memory for the Zstandard decoder");
    // Caps the window at 2^31 bytes. Each later call runs only if the one before it succeeded, and
    // the first error is reported once.
    std::size_t status = ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax, kMaxWindowLog);
    // The previous file is the patch's prefix, referenced where it is mapped, never copied.
    if (!ZSTD_isError(status)) status = ZSTD_DCtx_refPrefix(decoder.get(), previous.data(), previous.size());
    // One call into the whole output: the decoder keeps no window buffer of its own, because the
    // output it has produced is its window.
    if (!ZSTD_isError(status)) status = ZSTD_decompressDCtx(decoder.get(), out, entry.newSize, patch.data(), patch.size());
    if (ZSTD_isError(status)) return refusal(kDeltaPatchFailed, what + ": " + ZSTD_getErrorName(status));
    // On success, status is the number of bytes produced; fewer than newSize would leave part of
    // the slot unwritten.
    if (status != entry.newSize) {
        return refusal(kDeltaPatchFailed, what + " made " + std::to_string(status) + " bytes instead of " +
                                              std::to_string(entry.newSize));
    }
    return {};
}

Error checkAgainstRelease(const DeltaEntry& entry, const ExpectedExecutable& expected) {
    // Compares the delta's own claim about the new file with the release before any file is opened
    // or written, so a mismatch fails early.
    if (entry.newSize != expected.size || digestText(entry.newSha256) != expected.sha256) {
        return refusal(kDeltaDoesNotBuildRelease, "its " + entry.name + " has " + std::to_string(entry.newSize) +
                                                      " bytes and SHA-256 " + digestText(entry.newSha256) +
                                                      ", the release's has " + std::to_string(expected.size) +
                                                      " bytes and SHA-256 " + expected.sha256);
    }
    return {};
}

Result<PreviousExecutable> openPrevious(const std::string& gameFolder, const DeltaEntry& entry) {
    const std::string path = joinPath(gameFolder, entry.name);
    PreviousExecutable previous;
    Error opened;
    // A rewritten patch needs a writable view for predict; every other kind only reads the file.
    if (entry.kind == DeltaKind::RewrittenZstdPatch) {
        Result<CopyOnWriteView> view = CopyOnWriteView::open(path);
        if (view) previous.view = std::move(view).value(); else opened = view.error();
    } else {
        Result<MappedFile> mapped = MappedFile::openRead(path);
        if (mapped) previous.mapped = std::move(mapped).value(); else opened = mapped.error();
    }
    // A failure to open is reported as a game folder mismatch, with the underlying error kept
    // inside.
    if (opened) return Error::wrapping(std::string(kDeltaDoesNotMatchGameFolder) + ": " + opened.text(), opened);
    // The size is checked first, so a file of the wrong size is refused without hashing it.
    if (previous.bytes().size() != entry.oldSize || digestOf(previous.bytes()) != digestText(entry.oldSha256)) {
        return refusal(kDeltaDoesNotMatchGameFolder, path + " is not the file the delta was made from (" +
                                                         std::to_string(entry.oldSize) + " bytes, SHA-256 " +
                                                         digestText(entry.oldSha256) + ")");
    }
    return previous;
}

// Everything but the final rename, into `part`.
Result<RebuiltArchive> rebuildInto(const std::string& deltaPath, const std::string& gameFolder,
                                   const ReleaseExecutables& expected, const std::string& part) {
    Result<MappedFile> delta = MappedFile::openRead(deltaPath);
    if (!delta) return delta.error();
    Result<DeltaContainer> container = parseDeltaContainer(delta->bytes());
    if (!container) return container.error();
    const std::vector<DeltaEntry>& entries = container->entries;
    // Entry i is checked against wanted[i]: the game's executable first, then the launcher's.
    const ExpectedExecutable* wanted[] = {&expected.game, &expected.launcher};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (Error e = checkAgainstRelease(entries[i], *wanted[i])) return e;
    }
    std::vector<PreviousExecutable> previous;
    // Every previous file is opened and verified before the part file is created, so a game folder
    // that does not match fails without writing anything.
    for (const DeltaEntry& entry : entries) {
        Result<PreviousExecutable> file = openPrevious(gameFolder, entry);
        if (!file) return file.error();
        previous.push_back(std::move(file).value());
    }

    std::vector<std::pair<std::string, std::uint64_t>> plan;
    for (const DeltaEntry& entry : entries) plan.emplace_back(entry.name, entry.newSize);
    Result<StoredZipLayout> layout = StoredZipLayout::plan(plan);
    if (!layout) return layout.error();
    // The part file is created at its final size, and each entry's data is decoded straight into
    // its slot.
    Result<MappedFile> archive = MappedFile::createWritable(part, layout->archiveSize());
    if (!archive) return archive.error();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        StoredZipEntry& slot = layout->entries()[i];
        char* out = archive->data() + slot.dataOffset;
        if (Error e = rebuild(entries[i], previous[i], delta->bytes(), out)) return e;
        const std::string_view rebuilt(out, std::size_t(slot.size));
        const std::string digest = digestOf(rebuilt);
        // Each rebuilt file is checked against the release's own SHA-256, not only against the
        // delta's claim.
        if (digest != wanted[i]->sha256) {
            return refusal(kRebuiltExecutableMismatch, entries[i].name + " has SHA-256 " + digest +
                                                          " after the patch, the release's is " + wanted[i]->sha256);
        }
        // The CRC is taken from the bytes now in the archive and kept in the slot.
        slot.crc32 = crcOf(rebuilt);
    }
    // Local headers are written in a second pass, once every entry's CRC is known.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string header = layout->localHeader(i);
        std::memcpy(archive->data() + layout->entries()[i].headerOffset, header.data(), header.size());
    }
    const std::string tail = layout->centralDirectoryAndEnd();
    std::memcpy(archive->data() + layout->centralOffset(), tail.data(), tail.size());

    // The hash covers the whole finished archive, headers included. path stays empty here until
    // applyReleaseDelta has renamed the part.
    RebuiltArchive result{.path = std::string(), .size = archive->size(), .sha256 = digestOf(archive->bytes())};
    if (result.sha256.empty()) return Error("sha256 of " + part + " failed");
    // Both the flush and the close must succeed before the caller renames the part into place.
    if (Error e = archive->flush()) return e;
    if (Error e = archive->close()) return e;
    return result;
}

}  // namespace

Result<RebuiltArchive> applyReleaseDelta(const std::string& deltaPath, const std::string& gameFolder,
                                         const ReleaseExecutables& expected, const std::string& archivePath) {
    const std::string part = partPathOf(archivePath);
    // Whatever an earlier attempt left is rebuilt from scratch, and goes first: a part that an
    // ended game left at the archive's size would otherwise hold the very space this one needs.
    removeFile(archivePath);
    removeFile(part);
    Result<RebuiltArchive> rebuilt = rebuildInto(deltaPath, gameFolder, expected, part);
    if (rebuilt) {
        // A failed rename becomes the result, so the cleanup below removes the part.
        if (Error e = renameReplacing(part, archivePath)) rebuilt = e;
    }
    if (!rebuilt) {
        removeFile(part);  // nothing half-made stays behind
        return rebuilt;
    }
    rebuilt->path = archivePath;
    return rebuilt;
}

UpdateRequest updateRequestForRebuilt(const Release& release, const RebuiltArchive& rebuilt) {
    // Pairs the rebuilt archive's path and SHA-256 with the release's executable hash and version.
    return UpdateRequest{
        .archive = rebuilt.path,
        .archiveSha256 = rebuilt.sha256,
        .executableSha256 = release.executableSha256,
        .version = release.version,
    };
}

}  // namespace tov::gamekit
