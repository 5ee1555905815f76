/*
 * Packs a game folder into a release and stops at the first error. It checks the request and lists
 * the files, then cuts each file into content-defined chunks held in the chunk store, and can
 * patch new chunks against a previous release's index. It then writes the index beside the ZIP,
 * writes the first ZIP with every file and the index, and signs and publishes the manifest when
 * asked. FileIndexer keeps per-file state across one file's chunks: the current chunk's bytes, its
 * offset, and the previous release's file at that path. It also keeps a set of patched pairs
 * across all files.
 */
#include "release_packer/folder_pack.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "base/release_names.h"
#include "base/release_path_rules.h"
#include "base/utf8.h"
#include "base/winpath.h"
#include "gamekit/file_digest.h"
#include "gamekit/folder/content_chunker.h"
#include "gamekit/platform/kit_file.h"
#include "gamekit/transfer/release_url.h"
#include "gamekit/trust/sha256.h"
#include "release_packer/channel_manifest.h"
#include "release_packer/deterministic_zip.h"
#include "release_packer/folder_listing.h"
#include "release_packer/zstd_patch.h"

namespace tov::packer {
namespace {

using gamekit::KitFile;

// Files are read in 1 MiB pieces; one piece may hold the end of one chunk and the start of the
// next.
constexpr std::size_t kReadPiece = 1 << 20;
// A ZIP without ZIP64 counts its entries in 16 bits; the index takes one.
constexpr std::size_t kMaxZipEntries = 0xFFFF;
constexpr std::string_view kIndexFileSuffix = ".index.json";

// Hashes a digest by its first sizeof(std::size_t) bytes only. SHA-256 output is already evenly
// spread, so no further mixing is done.
struct DigestHash {
    std::size_t operator()(const IndexDigest& d) const {
        std::size_t h = 0;
        for (std::size_t i = 0; i < sizeof(std::size_t); ++i) h = (h << 8) | d[i];
        return h;
    }
};

// The previous release, for patches of the chunks that take the place of its chunks.
struct PreviousRelease {
    ReleaseIndex index;
    std::unordered_set<IndexDigest, DigestHash> chunks;
    std::map<std::string_view, const IndexedFile*> files;
};

Result<std::unique_ptr<PreviousRelease>> readPreviousRelease(const std::string& path) {
    Result<std::string> text = gamekit::readWholeFile(path, kMaxReleaseIndexBytes);
    if (!text) return Error::wrapping("--patch-from: " + text.error().text(), text.error());
    Result<ReleaseIndex> index = decodeReleaseIndex(*text);
    if (!index) return Error::wrapping("--patch-from " + path + ": " + index.error().text(), index.error());
    auto previous = std::make_unique<PreviousRelease>();
    previous->index = std::move(index).value();
    for (const IndexedFile& file : previous->index.files) {
        // The path views and file pointers refer into previous->index.files, which is not changed
        // after this loop.
        previous->files[file.path] = &file;
        for (const IndexedChunk& chunk : file.chunks) previous->chunks.insert(chunk.sha256);
    }
    return previous;
}

// Finds the chunk whose byte range holds `offset` by summing chunk sizes from the start; it
// returns null at or past the file's end. Example: with chunks of 100 and 50 bytes and offset 120,
// 120 is not below 100, so start becomes 100; 120 is below 150, so the second chunk is returned.
const IndexedChunk* chunkAt(const IndexedFile& file, std::uint64_t offset) {
    std::uint64_t start = 0;
    for (const IndexedChunk& chunk : file.chunks) {
        if (offset < start + chunk.size) return &chunk;
        start += chunk.size;
    }
    return nullptr;
}

// One file's chunks into the store and the index, and their patches against the previous release.
class FileIndexer {
public:
    FileIndexer(ChunkStoreWriter& store, const PreviousRelease* previous, std::vector<ChunkPatch>& patches)
        : store_(store), previous_(previous), patches_(patches) {}

    // Reads folder/path once, feeding each piece both to the whole-file hash and to the chunker.
    // It returns the file's size, its hash and its chunk list in file order.
    Result<IndexedFile> index(const std::string& folder, const std::string& path) {
        Result<KitFile> file = KitFile::open(gamekit::joinPath(folder, path), KitFile::Mode::Read);
        if (!file) return file.error();
        IndexedFile indexed;
        indexed.path = path;
        // Reset for each file: the previous release's file at the same path, or null when there is
        // none or no previous release was given.
        previousFile_ = nullptr;
        if (previous_ != nullptr) {
            const auto found = previous_->files.find(path);
            if (found != previous_->files.end()) previousFile_ = found->second;
        }
        gamekit::ContentChunker chunker(ChunkingParameters{});
        gamekit::Sha256 fileHash;
        chunk_.clear();
        offset_ = 0;
        for (;;) {
            Result<std::size_t> got = file->read(piece_.data(), piece_.size());
            if (!got) return got.error();
            if (*got == 0) break;
            fileHash.update(piece_.data(), *got);
            // The chunker may end a chunk in the middle of a piece; the loop then goes on with the
            // rest of that piece as a new chunk.
            for (std::size_t at = 0; at < *got;) {
                const gamekit::ContentChunker::Scan scan = chunker.scan(std::span(piece_).subspan(at, *got - at));
                chunk_.insert(chunk_.end(), piece_.begin() + std::ptrdiff_t(at), piece_.begin() + std::ptrdiff_t(at + scan.consumed));
                at += scan.consumed;
                if (scan.chunkEnds) {
                    if (Error e = endChunk(indexed)) return e;
                }
            }
        }
        // Bytes left after the last boundary form the file's final chunk; an empty file gets no
        // chunk at all.
        if (!chunk_.empty()) {
            if (Error e = endChunk(indexed)) return e;
        }
        indexed.size = offset_;
        indexed.sha256 = fileHash.finish();
        if (fileHash.failure()) return fileHash.failure();
        return indexed;
    }

private:
    // Hashes the gathered bytes, stores the chunk, tries a patch, then adds the chunk to the file.
    // offset_ is still this chunk's start while patch runs and advances only afterwards, which is
    // what chunkAt needs.
    Error endChunk(IndexedFile& file) {
        gamekit::Sha256 hash;
        hash.update(chunk_.data(), chunk_.size());
        const IndexedChunk chunk{hash.finish(), std::uint32_t(chunk_.size())};
        if (hash.failure()) return hash.failure();
        // The returned size is the chunk's size as stored, which a patch has to beat.
        Result<std::uint64_t> stored = store_.putChunk(chunk.sha256, chunk_);
        if (!stored) return stored.error();
        if (Error e = patch(chunk, *stored)) return e;
        file.chunks.push_back(chunk);
        offset_ += chunk.size;
        chunk_.clear();
        return {};
    }

    // A chunk that the previous release lacks may travel as a patch of the one it replaces.
    Error patch(const IndexedChunk& chunk, std::uint64_t storedSize) {
        // No patch is made when this file is new in this release or when the previous release
        // already holds the chunk.
        if (previousFile_ == nullptr || previous_->chunks.count(chunk.sha256) != 0) return {};
        const IndexedChunk* replaced = chunkAt(*previousFile_, offset_);
        // The replaced chunk is the previous file's chunk at this chunk's start offset. A pair
        // already patched, from another file or another offset, is not patched again.
        if (replaced == nullptr || !patched_.insert({chunk.sha256, replaced->sha256}).second) return {};
        if (Error e = store_.readChunk(*replaced, replacedBytes_)) {
            return Error::wrapping("--patch-from: the previous release's chunk is not readable in the chunk store: " + e.text(), e);
        }
        Result<std::string> patch = makeZstdPatch(
            std::string_view(reinterpret_cast<const char*>(replacedBytes_.data()), replacedBytes_.size()),
            std::string_view(reinterpret_cast<const char*>(chunk_.data()), chunk_.size()));
        if (!patch) return patch.error();
        // A patch no smaller than the stored chunk is dropped, since the chunk itself would cost
        // no more to fetch.
        if (patch->size() >= storedSize) return {};
        if (Error e = store_.putPatch(chunk.sha256, replaced->sha256, *patch)) return e;
        patches_.push_back(ChunkPatch{replaced->sha256, chunk.sha256, patch->size()});
        return {};
    }

    ChunkStoreWriter& store_;
    const PreviousRelease* previous_;
    std::vector<ChunkPatch>& patches_;
    // Pairs of (new, replaced) digests already stored as patches, kept across every file this
    // indexer sees.
    std::set<std::pair<IndexDigest, IndexDigest>> patched_;
    const IndexedFile* previousFile_ = nullptr;
    std::vector<std::uint8_t> piece_ = std::vector<std::uint8_t>(kReadPiece);
    std::vector<std::uint8_t> chunk_;
    std::vector<std::uint8_t> replacedBytes_;
    std::uint64_t offset_ = 0;
};

// True when `inner` is `outer` or lies inside it (both need not exist yet).
bool liesInside(const std::string& inner, const std::string& outer) {
    // weakly_canonical resolves the part of each path that exists and joins the rest lexically, so
    // an output that is not yet created can still be compared.
    std::error_code code;
    const std::filesystem::path a = std::filesystem::weakly_canonical(nativePath(inner), code);
    const std::filesystem::path b = std::filesystem::weakly_canonical(nativePath(outer), code);
    const std::filesystem::path relative = a.lexically_relative(b);
    // A relative path starting with ".." means inner lies outside, and an empty one means the
    // paths share no root. Example: inner /g/out with outer /g gives "out", so it is inside; inner
    // /g gives ".", which is also inside.
    return !code && !relative.empty() && *relative.begin() != "..";
}

// The chunk store's URL relative to the manifest: given, or the store's path from the ZIP's folder.
Result<std::string> chunksUrlOf(const FolderPackRequest& request) {
    if (!request.chunksUrl.empty()) return request.chunksUrl.back() == '/' ? request.chunksUrl : request.chunksUrl + "/";
    std::error_code code;
    const std::filesystem::path store = std::filesystem::weakly_canonical(nativePath(request.chunkStore), code);
    const std::filesystem::path folder = std::filesystem::weakly_canonical(nativePath(gamekit::folderOf(request.pack.output)), code);
    const std::filesystem::path relative = store.lexically_relative(folder);
    // The store must lie strictly below the ZIP's folder: "." (the same folder) and any path
    // leading upward are refused. Example: store /r/chunks with ZIP /r/game.zip gives "chunks", so
    // the URL is "chunks/".
    if (code || relative.empty() || relative == "." || *relative.begin() == "..") {
        return Error("--chunk-store " + request.chunkStore + " is not a folder inside the archive's folder; give its URL with --chunks-url");
    }
    std::string url;
    // Each element is percent-encoded on its own, so the '/' between elements stay separators.
    for (const std::filesystem::path& element : relative) url += gamekit::percentEncodeSegment(utf8Path(element)) + "/";
    return url;
}

Error checkRequest(const FolderPackRequest& request) {
    const PackRequest& pack = request.pack;
    if (request.folder.empty()) return Error("no game folder (--folder)");
    if (request.chunkStore.empty()) return Error("no chunk store (--chunk-store)");
    if (pack.output.empty()) return Error("no output path for the archive");
    // The index's name is made of these two; they follow the index's rules.
    ReleaseIndex names;
    names.game = request.name;
    names.version = pack.version;
    // An index holding only the name and version is checked before any file is read, so a bad name
    // fails early.
    if (Error e = checkReleaseIndex(names)) return e;
    // No output may lie in the game folder, or the listing would pack it into the release. An
    // empty manifest path means no manifest and is skipped.
    for (const std::string* output : {&pack.output, &request.chunkStore, &pack.manifest}) {
        if (!output->empty() && liesInside(*output, request.folder)) {
            return Error(*output + " lies inside the game folder " + request.folder + ", whose every file the release would hold");
        }
    }
    // Both executables must open and have a size of at most kMaxExecutableSize. A failure to open
    // flows into the size result, so one message covers both cases.
    for (const std::string_view name : {kGameExecutableName, kLauncherExecutableName}) {
        const std::string path = gamekit::joinPath(request.folder, name);
        Result<KitFile> file = KitFile::open(path, KitFile::Mode::Read);
        Result<std::uint64_t> size = file ? file->size() : file.error();
        if (!size) return Error::wrapping("the game folder must hold " + std::string(name) + " at its root: " + size.error().text(), size.error());
        if (*size > kMaxExecutableSize) {
            return Error(path + " has " + std::to_string(*size) + " bytes; the launcher installs at most " +
                         std::to_string(kMaxExecutableSize) + " (0x20000000) per executable");
        }
    }
    return {};
}

Result<ReleaseManifest> writeFirstZip(const FolderPackRequest& request, const ReleaseIndex& index, const std::string& indexPath) {
    // The ZIP is written to its part path and renamed onto the output only after it is finished
    // and hashed.
    const std::string part = gamekit::partPathOf(request.pack.output);
    Result<KitFile> output = KitFile::open(part, KitFile::Mode::CreateTruncate);
    if (!output) return output.error();
    DeterministicZipWriter zip(*output);
    ReleaseManifest manifest;
    for (const IndexedFile& file : index.files) {
        Result<KitFile> source = KitFile::open(gamekit::joinPath(request.folder, file.path), KitFile::Mode::Read);
        if (!source) return source.error();
        Result<ZipEntrySummary> entry = zip.addEntry(file.path, *source, kMaxIndexedFileSize);
        if (!entry) return entry.error();
        // The ZIP re-reads each file. A hash that differs from the indexed one means the file
        // changed between the two reads, so the index and the ZIP would disagree.
        if (entry->sha256 != digestHex(file.sha256)) return Error(source->path() + " changed while the release was packed");
        if (file.path == kGameExecutableName) {
            manifest.executableSize = entry->size;
            manifest.executableSha256 = entry->sha256;
        } else if (file.path == kLauncherExecutableName) {
            manifest.launcherSize = entry->size;
            manifest.launcherSha256 = entry->sha256;
        }
    }
    Result<KitFile> indexFile = KitFile::open(indexPath, KitFile::Mode::Read);
    if (!indexFile) return indexFile.error();
    // The index is read back from the file written earlier, so the ZIP holds the same bytes that
    // the manifest binds.
    Result<ZipEntrySummary> indexEntry = zip.addEntry(kInstalledIndexFileName, *indexFile, kMaxReleaseIndexBytes);
    if (!indexEntry) return indexEntry.error();
    if (Error e = zip.finish()) return e;
    if (Error e = output->flush()) return e;
    if (Error e = output->close()) return e;
    Result<gamekit::FileDigest> archive = gamekit::fileDigest(part);
    if (!archive) return archive.error();
    if (Error e = gamekit::renameReplacing(part, request.pack.output)) return e;
    manifest.sha256 = archive->sha256;
    manifest.archiveSize = archive->size;
    return manifest;
}

// Puts the digits in groups of three from the right: a comma goes before index i when the count of
// digits from i onward is a multiple of three. Example: 1234567 has 7 digits, so commas before i=1
// and i=4 give 1,234,567.
std::string withSeparators(std::uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

Result<FolderPackResult> packFolderRelease(const FolderPackRequest& request) {
    const PackRequest& pack = request.pack;
    if (Error e = checkRequest(request)) return e;
    // Signing options are checked only when a manifest path is given, and before any file is read
    // or written.
    Result<ChannelSigning> signing = pack.manifest.empty() ? ChannelSigning() : checkChannelRequest(pack);
    if (!signing) return signing.error();
    Result<std::string> chunksUrl = chunksUrlOf(request);
    if (!chunksUrl) return chunksUrl.error();
    Result<std::vector<std::string>> paths = listReleaseFiles(request.folder, FolderExclusions(request.excludes));
    if (!paths) return paths.error();
    // checkRequest found both executables on disk; this check catches exclusion patterns that drop
    // them from the list.
    for (const std::string_view name : {kGameExecutableName, kLauncherExecutableName}) {
        if (std::find(paths->begin(), paths->end(), std::string(name)) == paths->end()) {
            return Error("the exclusions leave out " + std::string(name) + ", which every release holds");
        }
    }
    // One entry is kept for the index. Example: 65534 files plus the index make 65535 entries, the
    // most allowed.
    if (paths->size() + 1 > kMaxZipEntries) {
        return Error("the folder holds " + std::to_string(paths->size()) + " files; a ZIP without ZIP64 holds at most " +
                     std::to_string(kMaxZipEntries - 1) + " beside the index");
    }
    std::unique_ptr<PreviousRelease> previous;
    if (!request.previousIndex.empty()) {
        Result<std::unique_ptr<PreviousRelease>> read = readPreviousRelease(request.previousIndex);
        if (!read) return read.error();
        previous = std::move(read).value();
    }
    if (Error e = createFolders(request.chunkStore)) return e;

    FolderPackResult result;
    ChunkStoreWriter store(request.chunkStore);
    ReleaseIndex index;
    index.game = request.name;
    index.version = pack.version;
    // A single indexer serves every file, so its set of patched pairs spans the whole release;
    // each stored patch is appended to index.patches.
    FileIndexer indexer(store, previous.get(), index.patches);
    for (const std::string& path : *paths) {
        Result<IndexedFile> file = indexer.index(request.folder, path);
        if (!file) return file.error();
        result.bytes += file->size;
        index.files.push_back(std::move(file).value());
    }
    // The full index is checked before the index file or the ZIP is written.
    if (Error e = checkReleaseIndex(index)) return e;
    const std::string indexText = encodeReleaseIndex(index);
    // Example: name tovellark and version 1.1.0 give tovellark-1.1.0.index.json, written in the
    // ZIP's folder.
    const std::string indexName = request.name + "-" + pack.version + std::string(kIndexFileSuffix);
    result.indexPath = gamekit::joinPath(gamekit::folderOf(pack.output), indexName);
    if (Error e = gamekit::writeFileReplacing(result.indexPath, indexText)) return e;

    Result<ReleaseManifest> manifest = writeFirstZip(request, index, result.indexPath);
    if (!manifest) {
        // Only the part file is removed; the index file and the stored chunks stay.
        gamekit::removeFile(gamekit::partPathOf(pack.output));  // best effort: no half-written archive
        return manifest.error();
    }
    manifest->version = pack.version;
    // The archive's name is the output's last path element, with invalid UTF-8 replaced and the
    // result percent-encoded.
    manifest->archiveName = gamekit::percentEncodeSegment(utf8::replaceInvalid(winpath::lastElement(pack.output)));
    // The folder member binds the index by its name, its size and the SHA-256 of the exact text
    // written, together with the chunk store's URL.
    manifest->folder = FolderMember{gamekit::percentEncodeSegment(indexName), indexText.size(), gamekit::sha256Text(indexText), *chunksUrl};
    if (!pack.manifest.empty()) {
        manifest->binding = signing->binding;
        // The manifest is signed and published only when a manifest path is given; either way the
        // result carries it.
        if (Error e = publishSignedManifest(pack.manifest, manifestJson(*manifest), signing->keyPem)) return e;
    }
    result.manifest = std::move(manifest).value();
    result.files = index.files.size();
    result.patches = index.patches.size();
    result.store = store.counts();
    return result;
}

// One summary line: byte counts get thousands separators, while plain counts do not.
std::string folderPackLine(const FolderPackResult& result) {
    return "folder files=" + std::to_string(result.files) + " bytes=" + withSeparators(result.bytes) +
           " chunks=" + std::to_string(result.store.chunks) + " new_chunks=" + std::to_string(result.store.newChunks) +
           " new_chunk_bytes=" + withSeparators(result.store.newChunkBytes) + " patches=" + std::to_string(result.patches) +
           " new_patches=" + std::to_string(result.store.newPatches) + " new_patch_bytes=" +
           withSeparators(result.store.newPatchBytes) + " index=" + result.indexPath + "\n";
}

}  // namespace tov::packer
